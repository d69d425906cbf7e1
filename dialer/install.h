// The dialer's place in the program: the DIALER command, the offer to add an announced number,
// the directory loaded at start-up and saved at the end, and the phone book screen.
#pragma once

#include <functional>
#include <string>

namespace dialer {

// Registers DIALER and the number-announcement watcher.
void install();

// Loads the directory named by phoneFile, asking for another name when it cannot be loaded:
// 0, or -1 when the user gave up (Esc).
int loadPhoneBook();
// Saves the changed entries into phoneFile and releases the directory (shutdown, switching).
void unloadPhoneBook();

// The phone book screen; a non-empty mark specification dials what it marks at once (DialQX).
// 1 when a connection was made.
int phoneBookScreen(const std::string& markText = {});
// The entry editor on entry index.
void editEntry(int index);
// The "Number detected" offer for a number the remote side announced.
void offerNumber(const std::string& name, const std::string& number);

// Hooks for what lives above the dialer: opening a file in the editor, and starting to learn a
// call into a script. Until they are set, those keys and the learn mark do nothing.
void setEditorRunner(std::function<void(const std::string& file)> run);
void setLearnStarter(std::function<void(const std::string& script)> start);

}  // namespace dialer
