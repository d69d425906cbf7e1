#include "nav/install.h"

#include "core/commands.h"
#include "core/session.h"
#include "core/shell.h"
#include "nav/file_list.h"
#include "nav/navigator.h"
#include "platform/dir_scan.h"
#include "ui/toolkit.h"
#include "xfer/batch_list.h"

namespace nav {

void changeDirectory() {
  NavigatorResult r = fileNavigator(xfer::navigatorPath(), kPickDirectory);
  if (r.chosen) xfer::setNavigatorPath(r.directory);
}

void changeDrive() {
  const std::string current = platform::driveOf(xfer::navigatorPath(), platform::driveList());
  if (auto drive = chooseDrive(current)) xfer::setNavigatorPath(*drive);
}

void install() {
  // The directory the user works in (the shell, the editor, transfers) is the navigator's.
  core::setCurrentDirectorySource([] { return xfer::navigatorPath(); });
  core::registerCommand("CHANGE DIR", 0, [](std::string&) {
    core::PauseSession();
    changeDirectory();
    core::ResumeSession();
  });
  core::registerCommand("CHANGE DRIVE", 0, [](std::string&) {
    core::PauseSession();
    changeDrive();
    core::ResumeSession();
  });
  // A prompt's Alt-N and F3: one file; the prompt takes the first name without its quotes.
  ui::SetPromptFilePicker([]() -> std::optional<std::string> {
    NavigatorResult r = fileNavigator(xfer::navigatorPath(), kPickFile);
    std::vector<std::string> names = splitResult(r.text);
    if (!r.chosen || names.empty()) return std::nullopt;
    return names.front();
  });
  // The batch list's F3: several marked files.
  xfer::setBatchFilePicker([](const std::string& directory) {
    NavigatorResult r = fileNavigator(directory, kPickFile | kMarkFiles);
    return r.chosen ? splitResult(r.text) : std::vector<std::string>{};
  });
}

}  // namespace nav
