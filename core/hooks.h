// What the session asks of subsystems that plug into it later (scripts, the dialer, file
// transfers, capture, the configuration menus, the shell). Each subsystem sets its entries at
// start-up; an entry left empty makes its command do nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace core {

struct SessionHooks {
  // Scripts: run a REXX script with a parameter string; whether one runs; learn mode.
  std::function<void(const std::string& name, const std::string& params)> runScript;
  std::function<bool()> haltRequested;                   // a script halt was asked for
  std::function<bool()> learning;
  std::function<void(std::uint16_t key)> learnKey;       // a key the key loop handled
  std::function<void(std::uint8_t c)> learnReceive;      // a received character
  std::function<void()> learnCommand;                    // LEARN SCRIPT
  // Receive watchers.
  std::function<void(std::uint8_t c)> autoReceiveScan;
  std::function<void(const std::string& name, const std::string& number)> numberDetected;
  // Commands owned elsewhere, by command name (upper case, as in the command table).
  std::function<void()> dialer;
  std::function<void()> receiveFiles;
  std::function<void()> sendFiles;
  std::function<void()> scrollBackViewer;
  std::function<void()> changeDir;
  std::function<void()> changeDrive;
  std::function<void()> viewFile;
  std::function<void()> sendAnsi;
  std::function<void()> logToggle;
  std::function<void()> printerToggle;
  std::function<void()> captureToggle;
  std::function<void()> dumpScreen;
  std::function<void()> emulationMenu;
  std::function<void()> configMenu;        // the configuration menus, or first-run setup
  std::function<void()> portMenu;
  std::function<void()> keyConfig;
  std::function<void()> macroConfig;
  std::function<void(const std::string& commandLine)> dos;
  std::function<void()> reloadTranslationTables;
};

SessionHooks& hooks();

}  // namespace core
