/*
 * Lets the user change the texts of the run's macro table and print them. macroEditor reads keys
 * in a loop: findCode turns a key into its record, whose text is then edited in place. L opens a
 * form with one editable row per record, bound to the same fields. Esc writes the help file and
 * saves the table. The list can be printed to the printer or to a file as a dated report built by
 * macroListText. macroSettingsMenu puts the editor, the pacing setting and both translate-table
 * editors into one form.
 */
#include "keys/macro_editor.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "config/config.h"
#include "config/config_record.h"
#include "keys/macro_file.h"
#include "keys/xlate_editor.h"
#include "keys/xlate_file.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/printer.h"
#include "ui/keyboard.h"
#include "ui/menu.h"
#include "ui/toolkit.h"

namespace keys {

namespace {

constexpr const char kEditorPrompt[] =
    "              Press the key(s) you wish to define or L to list macros ";
constexpr const char kEditorHelp[] =
    "\xB1 Press the key combination to define \xB1 Press L to list macros \xB1 ESC to quit  \xB1";
constexpr const char kChangeHelp[] =
    "ARROWS=move \xB1 INS \xB1 DEL \xB1 Change the macro, then press ENTER when finished";
constexpr const char kPrintHelp[] =
    "Arrows \xB1 INS \xB1 DEL \xB1 Enter device or file to print to or just ENTER for printer";

// The macro file's name as the user set it ("QX.MAC" when unset).
std::string macroFileName() {
  std::string name(config::fieldText(config::cfg.files.macroFile));
  return name.empty() ? "QX.MAC" : name;
}

// Where the list is printed: the printer for "PRN", else a file.
class ListOutput {
 public:
  // Opens the device or file; false when it cannot be opened.
  bool open(const std::string& name) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The name is compared in upper case, so "prn" or "Prn" also picks the printer.
    if (upper == "PRN") {
      printer_ = platform::openPrinter();
      return printer_ != nullptr;
    }
    // Any other name is a file path, opened for writing, which empties an existing file.
    file_ = std::fopen(platform::resolvePath(name).c_str(), "w");
    return file_ != nullptr;
  }
  void write(const std::string& text) {
    if (printer_) printer_->write(text);
    if (file_) std::fwrite(text.data(), 1, text.size(), file_);
  }
  void close() {
    if (printer_) printer_->close();
    printer_.reset();
    if (file_) std::fclose(file_);
    // Both handles are reset, so close can be called again and the object opened again.
    file_ = nullptr;
  }

 private:
  std::unique_ptr<platform::Printer> printer_;
  std::FILE* file_ = nullptr;
};

// The help line of a menu row: the text, then spaces to 79 columns.
std::string helpText(std::string text) {
  // resize pads with spaces or cuts, leaving exactly 79 characters.
  text.resize(79, ' ');
  return text;
}

}  // namespace

std::string macroListText(const MacroTable& table, std::string_view macroFileName, int month,
                          int day, int year) {
  std::string name(macroFileName);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string dashes = std::string(78, '-') + "\n";
  char line[200];
  std::snprintf(line, sizeof line, "Quixmere Macro List %s\nCompiled %d/%d/%d\n", name.c_str(),
                month, day, year);
  std::string out = line + dashes;
  int defined = 0;
  for (const KeyRecord& r : table) {
    const std::string text = keyTextOf(r);
    // A record counts as defined when its text is not empty; records with empty texts are still
    // listed.
    if (!text.empty()) ++defined;
    // The name is left-aligned in 15 columns, then comes '=', then the text padded to 60; a longer
    // name pushes the '=' right. The 200-byte buffer holds the longest line: 19 + 1 + 80
    // characters and a newline.
    std::snprintf(line, sizeof line, "%-15s=%-60s\n", keyNameText(r).c_str(), text.c_str());
    out += line;
  }
  out += dashes;
  std::snprintf(line, sizeof line, "%3d macros total, %3d of which are defined%c",
                static_cast<int>(table.size()), defined, 11);
  return out + line;
}

int printMacroList() {
  char device[13] = "PRN";
  ListOutput out;
  for (;;) {
    ui::ShowHelpLine(kPrintHelp, config::cfg.screen.screenRows);
    // A nonzero result from PromptLine leaves without printing. Otherwise the prompt repeats,
    // keeping the last name typed, until the device or file opens.
    if (ui::PromptLine(device, "Print to device", 10) != 0) return -1;
    if (out.open(device)) break;
  }
  ui::ShowHelpLine(helpText("Printing..."), config::cfg.screen.screenRows);
  std::time_t now = platform::clock().wallTime();
  std::tm tm{};
  localtime_r(&now, &tm);
  out.write(
      macroListText(macroTable, macroFileName(), tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900));
  out.close();
  return 0;
}

void macroListEditor() {
  ui::Form f{.left = 3, .top = 10, .right = 78, .bottom = 22, .title = "Macro List"};
  f.add({" Print Macro List", 76, 0, 0, 2, 'f', [](void*) { printMacroList(); }},
        "\xB1 ESC=last menu \xB1 ARROWS=move \xB1 Press ENTER to print macro list", "Printing...");
  // Each row's value is bound to that record's own keyText, so an edit in the form changes
  // macroTable directly.
  for (KeyRecord& r : macroTable)
    f.add({" " + keyNameText(r),
           15,
           61,
           static_cast<int>(kMaxKeyText),
           0,
           's',
           {},
           ui::MenuValue(r.keyText)},
          "\xB1 ESC=last menu \xB1 ARROWS=move \xB1 Press ENTER to change macro",
          "ARROWS=move \xB1 INS \xB1 DEL \xB1 Edit the macro");
  ui::RunForm(f);
}

int macroEditor() {
  // The table is saved before anything is drawn, so a failure here returns -1 with the screen
  // untouched.
  if (saveMacroTable() != 0) return -1;
  const auto& c = config::cfg.colours;
  const int helpRow = config::cfg.screen.screenRows;
  ui::ScreenRecord saved;
  ui::SaveScreen(saved);
  if (!ui::OpenFrame(1, 5, 80, 12, c.menuFg, c.menuBg, c.menuBorderFg, c.menuBorderBg,
                     macroFileName(), false)) {
    ui::RestoreScreen(saved);
    return -1;
  }
  // A failed load closes the frame before the screen is restored, the same order as the normal
  // exit.
  if (loadMacroTable() != 0) {
    ui::CloseFrame();
    ui::RestoreScreen(saved);
    return -1;
  }
  auto& con = platform::console();
  for (;;) {
    con.gotoXY(1, 1);
    con.putText(kEditorPrompt);
    ui::ShowHelpLine(kEditorHelp, helpRow);
    const ui::KeyCode key = ui::ReadKey();
    if (key == ui::kKeyEsc) break;
    // The low byte holds the character code, so both 'L' and 'l' open the list.
    if ((key & 0xFF) == 'L' || (key & 0xFF) == 'l') {
      macroListEditor();
      continue;
    }
    KeyRecord* r = macroTable.findCode(key);
    // Keys with no record in the table are ignored, and the prompt is shown again.
    if (!r) continue;
    ui::ShowHelpLine(kChangeHelp, helpRow);
    char head[80];
    std::snprintf(head, sizeof head, "\n\r\n\r %-20s (keycode=hex %x)\n\r", keyNameText(*r).c_str(),
                  static_cast<unsigned>(key));
    con.putText(head);
    con.putText(std::string(76, '\xB0'));
    con.gotoXY(1, con.whereY());
    // The text is edited in place in the record's 81-byte field, at most 80 characters long.
    ui::EditLine(r->keyText, sizeof r->keyText, static_cast<int>(kMaxKeyText), 76, "", {28, 224, 1},
                 {13, 27}, 0);
    // The two editor rows are cleared for the next key.
    for (int y : {3, 4}) {
      con.gotoXY(1, y);
      ui::ClearToEol();
    }
  }
  // After Esc the help file is written from the edited table, the table is saved last, and
  // saveMacroTable's result becomes the editor's result.
  ui::ShowHelpLine(helpText("Making help file from macro file..."), helpRow);
  writeHelpFile();
  ui::CloseFrame();
  ui::RestoreScreen(saved);
  return saveMacroTable();
}

int macroSettingsMenu(bool arrowsLeave) {
  const std::string lead = "\xB1 ESC=last menu \xB1 ARROWS=move \xB1 ";
  ui::Form f{.left = 18, .top = 2, .right = 46, .title = "Macros", .arrowsLeave = arrowsLeave};
  f.add({" edit Macros...", 25, 0, 0, 7, 'f', [](void*) { macroEditor(); }},
        lead + "ENTER=Edit macros", "");
  f.add({" macro char Pacing", 22, 3, 3, 13, 'd', {}, &config::cfg.files.macroPacing},
        lead + "ENTER=Edit inter-character pacing for macros",
        "ARROWS=move \xB1 INS \xB1 DEL \xB1 Edit inter-character pacing for macros, in millisec.");
  f.add({"", 0, 0, 0, 0, 'n'}, lead, "");
  f.add({" Input translate table...", 25, 0, 0, 2, 'f', [](void*) { xlateEditor(kInputTable); }},
        lead + "ENTER=Edit input translate table", "");
  f.add({" Output translate table...", 25, 0, 0, 2, 'f', [](void*) { xlateEditor(kOutputTable); }},
        lead + "ENTER=Edit output translate table", "");
  // Returns whatever RunForm gives when the form is left.
  return ui::RunForm(f);
}

}  // namespace keys
