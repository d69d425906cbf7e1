/*
 * Connects the script host and the learner to the session at start-up. install gives the core the
 * script runner, the LEARN SCRIPT command, a received-byte watcher, a key watcher and a learning
 * status source; it gives the dialer a learn starter, the UI break hooks, and the console a key
 * filter. Every hook reaches the single learner() or host() object, so the order of registration
 * does not matter, but install must run before those layers call the hooks.
 */
#include "script/install.h"

#include <string>

#include "config/config.h"
#include "core/commands.h"
#include "core/session.h"
#include "core/status_line.h"
#include "dialer/install.h"
#include "keys/macro_file.h"
#include "platform/console.h"
#include "script/host.h"
#include "script/learn.h"
#include "ui/keyboard.h"
#include "ui/toolkit.h"

namespace script {

namespace {

void startLearning(const std::string& name) {
  // When the file cannot be opened the key label is left as it was, but the status line is still
  // redrawn.
  if (learner().start(name)) core::session().learnKeyName = keys::helpKeyLabel("LEARN SCRIPT");
  core::statusLine().invalidate();
}

// Every key as it arrives: learn mode notes that typing started before the key is sent; Ctrl-C
// reaches a script busy in REXX, whose thread reads no keys, and is taken.
bool keyFilter(platform::KeyCode key) {
  // The learner sees every key, Ctrl-C included, before it is sent or taken.
  learner().keyArriving(key);
  // False lets the key go on as usual; true swallows Ctrl-C once the script has been halted.
  if (key != ui::kKeyCtrlC || !scriptRunning()) return false;
  haltScript();
  // The line editor ends on Esc only.
  if (host().editing) platform::console().pushKey(ui::kKeyEsc);
  return true;
}

}  // namespace

void learnScriptCommand() {
  auto& l = learner();
  // The command toggles: while learning it only stops and redraws the status line.
  if (l.on()) {
    l.stop();
    core::statusLine().invalidate();
    return;
  }
  std::string name;
  // The prompt is repeated until a file opens or PromptLine returns nonzero, which leaves without
  // starting.
  for (;;) {
    ui::ShowHelpLine(
        "\xB1 Type the full script file name to learn               \xB1 ESC to abort "
        "script \xB1",
        config::cfg.screen.screenRows);
    if (ui::PromptLine(name, "Script to learn", 10) != 0) {
      core::keepStatusRow();
      return;
    }
    if (learner().start(name)) break;
  }
  core::session().learnKeyName = keys::helpKeyLabel("LEARN SCRIPT");
  core::statusLine().invalidate();
}

void install() {
  core::setScriptRunner(
      [](const std::string& name, const std::string& params) { runScript(name, params); });
  core::registerCommand("LEARN SCRIPT", 0, [](std::string&) { learnScriptCommand(); });
  core::ReceiveWatcher learn;
  learn.each = [&l = learner()](std::uint8_t c) { l.receiveStep(c); };
  learn.plain = [&l = learner()](const std::uint8_t* bytes, std::size_t n) {
    l.receivePlain(bytes, n);
  };
  // active points at the learner's recording flag, so the watcher follows the learner's own state.
  learn.active = &learner().recording();
  core::addReceiveWatcher(core::ReceiveWatch::Learn, std::move(learn));
  core::addKeyWatcher([](ui::KeyCode k) { learner().typed(k); });
  core::statusSources().learning = [] { return learner().on(); };
  dialer::setLearnStarter([](const std::string& name) { startLearning(name); });
  // The break hooks let the UI ask whether a script runs and halt it.
  ui::setBreakHooks({[] { return scriptRunning(); }, [] { haltScript(); }});
  platform::console().setKeyFilter(keyFilter);
}

}  // namespace script
