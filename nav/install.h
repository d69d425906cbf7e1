// The navigator's place in the program: CHANGE DIR and CHANGE DRIVE, the file picker of the
// prompts (Alt-N, F3) and of the batch send list (F3).
#pragma once

namespace nav {

// Registers CHANGE DIR and CHANGE DRIVE and sets the prompts' and the batch list's pickers.
void install();

// The commands' work, also for tests: CHANGE DIR runs the navigator in directory mode from
// the navigator path and stores the directory chosen with Enter; CHANGE DRIVE stores the drive
// chosen in the drive menu. Esc changes nothing.
void changeDirectory();
void changeDrive();

}  // namespace nav
