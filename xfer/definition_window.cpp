// The window that asks the user about a protocol definition file before its row is used.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>

#include "config/config.h"
#include "platform/console.h"
#include "ui/keyboard.h"
#include "ui/menu.h"
#include "ui/toolkit.h"
#include "xfer/definitions.h"

namespace xfer {

namespace {

// The frame spans columns 2 to 77, starting at row 4; its bottom row depends on how many lines are
// shown.
constexpr int kLeft = 2, kTop = 4, kRight = 77;
// Cells of a value after its label.
constexpr std::size_t kValueCells = 60;

// text cut to the value's cells; a long path keeps its end, anything else its start.
std::string fitted(std::string text, bool keepEnd) {
  // Example: an 80-character path with keepEnd becomes "..." plus its last 57 characters, 60 cells
  // in all.
  if (text.size() <= kValueCells) return text;
  return keepEnd ? "..." + text.substr(text.size() - (kValueCells - 3))
                 : text.substr(0, kValueCells - 3) + "...";
}

}  // namespace

DefinitionChoice askAboutDefinition(const DefinitionFile& file) {
  const auto& c = config::cfg.colours;
  auto& con = platform::console();
  const config::ProtocolDef row = file.row();
  // An empty auto-receive field gets an explanation rather than showing a blank value.
  const std::string autoReceive =
      config::fieldText(row.autoReceive).empty()
          ? "nothing (only from the menus)"
          : fitted(visibleText(config::fieldText(row.autoReceive)), false);
  const std::pair<const char*, std::string> lines[] = {
      {"File", fitted(file.path, true)},
      {"Name", visibleText(config::fieldText(row.name))},
      {"Program", fitted(visibleText(file.program), false)},
      {"Receive", visibleText(config::fieldText(row.receiveCmd1))},
      {"Send", visibleText(config::fieldText(row.sendCmd1))},
      {"Starts on", autoReceive},
  };
  // With six lines: 4 + 2 + 6 + 5 = 17. That leaves room for the heading, a blank row, the note,
  // the buttons and the frame.
  const int bottom = kTop + 2 + static_cast<int>(std::size(lines)) + 5;

  ui::ScreenRecord saved;
  ui::SaveScreen(saved);
  const platform::CursorShape shape = con.cursorShape();
  con.setCursorShape(platform::CursorShape::Hidden);
  // If the frame cannot open, kLater is returned so the file is asked about again at the next
  // start.
  if (!ui::OpenFrame(kLeft, kTop, kRight, bottom, c.menuFg, c.menuBg, c.menuBorderFg,
                     c.menuBorderBg, "Protocol definition", true)) {
    con.setCursorShape(shape);
    return DefinitionChoice::kLater;
  }
  const std::uint8_t text = ui::MakeAttr(c.menuFg, c.menuBg);
  const platform::Rect inside = con.getWindow();
  auto put = [&](int y, const std::string& s) {
    con.writeAt(inside.left, inside.top + y, s, text);
  };
  put(0, " A protocol definition file that qx has not used in this form:");
  int y = 2;
  for (const auto& [label, value] : lines) {
    std::string shown = "   " + std::string(label);
    // Labels are padded to 13 cells so all the values start in one column.
    shown.resize(13, ' ');
    put(y++, shown + value);
  }
  put(++y, " Accepted, its command lines run on this computer.");
  // After six lines y is 9 once the note is placed, so the buttons sit two rows below the note.
  const int buttonRow = inside.top + y + 2;
  // The help line goes on the configured screen row, kept within the console's actual rows.
  const int helpRow = std::clamp<int>(config::cfg.screen.screenRows, 1, con.rows());

  static const std::string kHelp[] = {
      "\xB1 A=Accept \xB1 R=Refuse \xB1 ARROWS=move \xB1 ENTER=choose \xB1 ESC=ask at the next "
      "start"};
  bool accept = false;  // Refuse is chosen at first: an Enter pressed unread accepts nothing
  DefinitionChoice choice = DefinitionChoice::kLater;
  for (bool done = false; !done;) {
    const std::uint8_t bar = ui::MakeAttr(c.menuBarFg, c.menuBarBg);
    con.writeAt(inside.left + 20, buttonRow, "  Accept  ", accept ? bar : text);
    con.writeAt(inside.left + 40, buttonRow, "  Refuse  ", accept ? text : bar);
    // Each button starts with two blanks, so its initial letter sits 2 cells in and is redrawn in
    // the highlight colour.
    con.writeAt(inside.left + 22, buttonRow, "A",
                accept ? bar : ui::MakeAttr(c.menuHiFg, c.menuBg));
    con.writeAt(inside.left + 42, buttonRow, "R",
                accept ? ui::MakeAttr(c.menuHiFg, c.menuBg) : bar);
    ui::ShowItemHelp(kHelp, helpRow, 0, c.statusFg, c.statusBg);
    const ui::KeyCode key = ui::ReadKey();
    // Only the key's low byte is read as a character, and toupper makes 'a' and 'r' work too.
    const int ch = std::toupper(key & 0xFF);
    if (ch == 'A') {
      choice = DefinitionChoice::kAccept;
      done = true;
    } else if (ch == 'R') {
      choice = DefinitionChoice::kRefuse;
      done = true;
    } else if (key == ui::kKeyEnter || key == ui::kKeyPadEnter) {
      choice = accept ? DefinitionChoice::kAccept : DefinitionChoice::kRefuse;
      done = true;
    } else if (key == ui::kKeyEsc) {
      // Esc leaves the choice at kLater, so nothing is recorded.
      done = true;
    } else if (key == ui::kKeyLeft || key == ui::kKeyRight || key == ui::kKeyTab || key == 0x0F00) {
      accept = !accept;
    }
  }
  // Cleanup runs in reverse order of setup: the frame is closed, the screen is restored, and the
  // cursor is shown again.
  ui::CloseFrame();
  ui::RestoreScreen(saved);
  con.setCursorShape(shape);
  return choice;
}

}  // namespace xfer
