// The SCROLL-BACK viewer on the console: the key loop around ScrollBackView, with the find
// prompt, the saves, the clear question and the quote.
#include <cstdio>
#include <string>

#include "config/config.h"
#include "config/config_record.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "record/scrollback_view.h"
#include "ui/keyboard.h"
#include "ui/toolkit.h"

namespace record {

namespace {

constexpr const char kHelp[] =
    "\xB1 [S]ave \xB1 [C]lear \xB1 [B]egin block \xB1 [E]nd \xB1 [Q]uote \xB1 [F]ind \xB1 [A]gain  "
    "\xB1 ESC \xB1";
constexpr const char kSaving[] =
    "\xB1 Saving scroll back...                                                        \xB1";

// The text last searched for; A searches for it again, in later uses of the viewer too.
std::string lastSearch;

// Draws the rows of the view from row 1.
void draw(const ScrollBackView& view) {
  auto& con = platform::console();
  int y = 1;
  for (const ViewRow& row : view.rows()) con.writeAt(1, y++, row.text, row.attr);
}

// Asks for a file name (starting with, and kept in, the scrollSaveFile setting) until it can be
// created; writes lines [from, to] to it. ESC gives up.
void save(const ScrollBack& buffer, long from, long to, const char* title) {
  auto& files = config::cfg.files;
  for (;;) {
    if (ui::PromptLine(files.scrollSaveFile, title, 5) != 0) return;
    std::string name(config::fieldText(files.scrollSaveFile));
    if (name.empty()) continue;
    std::FILE* f = std::fopen(platform::resolvePath(name).c_str(), "w");
    if (!f) continue;
    ui::ShowHelpLine(kSaving, config::cfg.screen.screenRows);
    std::string text = scrollSaveText(buffer, from, to);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return;
  }
}

// The clear question; Y empties the buffer.
void askClear(ScrollBack& buffer) {
  const auto& c = config::cfg.colours;
  if (!ui::OpenFrame(15, 6, 38, 8, c.menuFg, c.menuBg, c.menuBorderFg, c.menuBorderBg, "Clear",
                     true))
    return;
  platform::console().putText(" Clear scrollback? ");
  platform::KeyCode k = ui::ReadKey();
  ui::CloseFrame();
  if ((k & 0xFF) == 'Y' || (k & 0xFF) == 'y') buffer.Clear();
}

// Quotes the block in a message window that a key cancels.
void quote(const ScrollBack& buffer, const ScrollBackView& view, const QuoteLink& link) {
  if (!view.blockValid()) return;
  ui::OpenMessageWindow("Quoting", 2, 25);
  platform::console().putText(" Quoting text block...\n\r");
  platform::console().putText("press any key to cancel");
  QuoteLink withKeys = link;
  if (!withKeys.keyPressed) {
    withKeys.keyPressed = [] {
      if (!ui::PeekKey()) return false;
      ui::ReadKey();
      return true;
    };
  }
  const auto& f = config::cfg.files;
  quoteLines(buffer, view.blockBegin(), view.blockEnd(), config::fieldText(f.quoteString),
             f.quotePacing, withKeys);
  ui::CloseMessageWindow();
}

}  // namespace

void ScrollBackViewer(ScrollBack& buffer, const QuoteLink& link) {
  auto& con = platform::console();
  const auto& s = config::cfg.screen;
  ui::ScreenRecord saved;
  ui::SaveScreen(saved);
  const platform::Rect window = con.getWindow();
  con.setCursorShape(platform::CursorShape::Hidden);
  con.window(1, 1, 80, s.terminalRows);
  // A short flash: black, light grey, black.
  con.textAttr(0x00);
  con.clearWindow();
  platform::sleepMs(50);
  con.textAttr(0x70);
  con.clearWindow();
  con.textAttr(0x00);
  con.clearWindow();
  con.textAttr(7);
  ui::ShowHelpLine(kHelp, s.screenRows);

  ScrollBackView view(buffer, s.terminalRows, s.terminalRows - s.statusLine);
  view.place();
  for (;;) {
    draw(view);
    ViewAction act = view.key(ui::ReadKey());
    if (act == ViewAction::Leave) break;
    if (act == ViewAction::Find) {
      std::string text = lastSearch;
      if (ui::PromptLine(text, "Search for what substring?", 5) != 0) continue;
      lastSearch = text;
      act = ViewAction::Again;
    }
    if (act == ViewAction::Again) {
      view.search(lastSearch);
    } else if (act == ViewAction::Save) {
      if (view.blockValid())
        save(buffer, view.blockBegin(), view.blockEnd(), "Enter File For BLOCK Save");
      else
        save(buffer, 0, static_cast<long>(buffer.lines().size()) - 1,
             "Enter File For Scroll-Back Save");
      ui::ShowHelpLine(kHelp, s.screenRows);
    } else if (act == ViewAction::Clear) {
      askClear(buffer);
      break;
    } else if (act == ViewAction::Quote) {
      quote(buffer, view, link);
      break;
    }
  }
  ui::RestoreScreen(saved);
  con.window(window.left, window.top, window.right, window.bottom);
  con.setCursorShape(ui::NormalCursorShape());
}

}  // namespace record
