/*
 * Runs the interactive file navigator: each call builds a Navigator that draws a framed screen
 * with a directory tree pane on the left and a two-column file pane on the right, then polls the
 * keyboard in a loop. The tree is the shared one from navigatorTree(), built on its own thread; on
 * each turn of the loop, showTreeWhenReady either updates the builder's progress count or draws
 * the finished tree once. Keys go to treeKey or fileKey depending on treeActive_. Moves that
 * change the directory go through setDirectory, which only marks the list stale so the loop
 * rereads it. The free helpers treeRow, positionCell and chooseDrive also serve other callers.
 */
#include "nav/navigator.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "config/config.h"
#include "nav/file_list.h"
#include "platform/console.h"
#include "platform/dir_scan.h"
#include "ui/keyboard.h"
#include "ui/menu.h"
#include "ui/toolkit.h"

namespace nav {

namespace {

// The tree pane spans rows 6 to 18, and the position bar in column 27 uses the same rows: an arrow
// on row 6, 11 shade cells on rows 7 to 17 and an arrow on row 18.
constexpr int kTreeTop = 6;     // first row of the tree pane
constexpr int kTreeRows = 13;   // tree rows shown
constexpr int kTreeWidth = 25;  // columns 1 to 25
constexpr int kBarColumn = 27;  // the position bar
// The file pane spans rows 7 to 17, in two columns of 24 cells starting at columns 30 and 56, so
// 22 entries show at once.
constexpr int kFileTop = 7;     // first row of the file pane
constexpr int kFileRows = 11;   // rows of one column
constexpr int kFileColumns[2] = {30, 56};
constexpr int kPathRow = 2;
// Rows of the two horizontal frame lines; column 29 carries the vertical divider between them.
constexpr int kBoxTop = 4, kBoxBottom = 20;
constexpr int kMessageRow = 22;

constexpr char kTreeHelp[] =
    "\xB1 Navigator \xB1 ARROWS \xB1 [ENTER] Select path \xB1 [D]rive \xB1 [TAB] Files  \xB1 "
    "ESC=Exit \xB1";
constexpr char kFileHelp[] =
    "\xB1 Navigator \xB1 ARROWS \xB1 [ENTER] Select \xB1 [SPACE] Mark \xB1 [TAB] Tree   \xB1 "
    "ESC=Exit \xB1";
// Written into tree rows 6 to 12 by drawBuilding; the progress count goes two rows lower, at
// kTreeTop + 8.
constexpr const char* kBuildingText[] = {
    "   A directory tree        ", "   is being built          ", "   in the background       ",
    "   You may use use         ", "   the file navigator      ", "   on the right            ",
    "   to select files         ",
};

constexpr char kDriveHelp[] =
    "\xB1 Arrows=move \xB1 Enter=Select drive                              \xB1 ESC to abort \xB1";

// text cut or padded with blanks to exactly width cells.
std::string fit(const std::string& text, int width) {
  std::string s = text.substr(0, static_cast<std::size_t>(std::max(width, 0)));
  s.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
  return s;
}

bool isEnter(ui::KeyCode k) {
  return k == ui::kKeyEnter || k == ui::kKeyPadEnter;
}

// One run of the navigator: its panes, selections and the directory shown.
class Navigator {
 public:
  // If the bar colours equal the normal ones, the highlight would be invisible, so it falls back
  // to the menu's highlight foreground on the normal background.
  Navigator(const std::string& path, int flags) : flags_(flags) {
    const auto& c = config::cfg.colours;
    normal_ = ui::MakeAttr(c.menuFg, c.menuBg);
    high_ = ui::MakeAttr(c.menuBarFg, c.menuBarBg);
    if (high_ == normal_) high_ = ui::MakeAttr(c.menuHiFg, c.menuBg);
    frame_ = ui::MakeAttr(c.menuBorderFg, c.menuBorderBg);
    dir_ = startDirectory(path, platform::processDirectory(), *dirSource());
    drives_ = platform::driveList();
    // Directory mode starts in the tree, where Enter picks the path shown.
    treeActive_ = (flags_ & kPickDirectory) != 0;
  }

  NavigatorResult run();

 private:
  void startTree();
  void drawFrame();
  void drawPath();
  void drawHelp();
  void drawBuilding();
  void drawTree();
  void drawFiles();
  void readList();
  void showTreeWhenReady();
  void setDirectory(const std::string& dir);
  void followInTree();
  void moveTree(int to);
  void moveFile(int to);
  bool treeKey(ui::KeyCode key, NavigatorResult& result);
  bool fileKey(ui::KeyCode key, NavigatorResult& result);
  void changeDrive();

  // A reference to the single static tree, so a finished tree outlives this run and is reused when
  // the next run starts on the same drive.
  DirectoryTree& tree_ = navigatorTree();
  int flags_;
  std::uint8_t normal_ = 7, high_ = 0x70, frame_ = 7;
  std::string dir_;
  std::vector<std::string> drives_;
  bool treeActive_ = false;
  // Set once the ready tree has been drawn, so the full redraw happens only once per build;
  // startTree clears it.
  bool treeShown_ = false;
  // Lets directory mode switch to the tree pane only on the first appearance of a tree in this
  // run.
  bool firstShowing_ = true;
  int treeSel_ = 0, treeTop_ = 0;
  // The progress count last drawn; -1 forces the next count to be drawn.
  int foundShown_ = -1;
  std::vector<FileEntry> files_;
  // Set by setDirectory and cleared by readList; run rereads the list while it is set.
  bool listStale_ = true;
  int listError_ = 0;
  int fileSel_ = 0, fileTop_ = 0;
};

// The existing tree is kept only when its root is the drive holding dir_; otherwise it is cleared
// and a build starts for that drive.
void Navigator::startTree() {
  const std::string drive = platform::driveOf(dir_, drives_);
  if (!tree_.empty() && tree_.root() != drive) tree_.clear();
  if (tree_.empty()) tree_.start(drive);
  treeShown_ = false;
  foundShown_ = -1;
}

// Blanks every row except the last, which drawHelp fills.
void Navigator::drawFrame() {
  auto& con = platform::console();
  for (int y = 1; y < con.rows(); ++y) con.writeAt(1, y, std::string(80, ' '), normal_);
  con.writeAt(1, kBoxTop, std::string(80, '\xCD'), frame_);
  con.writeAt(1, kBoxBottom, std::string(80, '\xCD'), frame_);
  con.writeAt(29, kBoxTop, "\xD1", frame_);
  con.writeAt(29, kBoxBottom, "\xCF", frame_);
  for (int y = kBoxTop + 1; y < kBoxBottom; ++y) con.writeAt(29, y, "\xB3", frame_);
  drawPath();
}

void Navigator::drawPath() {
  auto& con = platform::console();
  std::string shown = dir_;
  // Long paths keep their last 69 characters after "...": 72 cells, which fit the 80-cell row
  // together with the " Path: " prefix.
  if (shown.size() > 72) shown = "..." + shown.substr(shown.size() - 69);
  con.writeAt(1, kPathRow, fit(" Path: " + shown, 80), normal_);
  // The active pane's title is capitalised and highlighted; the other one is drawn in lower case
  // in the frame colour.
  con.writeAt(3, kBoxTop, treeActive_ ? " Directories " : " directories ",
              treeActive_ ? high_ : frame_);
  con.writeAt(31, kBoxTop, treeActive_ ? " files " : " Files ", treeActive_ ? frame_ : high_);
}

void Navigator::drawHelp() {
  auto& con = platform::console();
  ui::ShowHelpLine(treeActive_ ? kTreeHelp : kFileHelp, con.rows());
}

void Navigator::drawBuilding() {
  auto& con = platform::console();
  // The 28 blanked cells also cover the position bar in column 27.
  for (int r = 0; r < kTreeRows; ++r) con.writeAt(1, kTreeTop + r, std::string(28, ' '), normal_);
  for (int i = 0; i < 7; ++i) con.writeAt(1, kTreeTop + i, kBuildingText[i], normal_);
  foundShown_ = -1;
}

// Called on every turn of the loop, so both branches return at once when nothing has changed.
void Navigator::showTreeWhenReady() {
  auto& con = platform::console();
  if (!tree_.ready()) {
    // The builder's progress under the building text.
    const int found = tree_.found();
    if (found != foundShown_) {
      char line[40];
      std::snprintf(line, sizeof line, "   %d directories found", found);
      con.writeAt(1, kTreeTop + 8, fit(line, 27), normal_);
      foundShown_ = found;
    }
    return;
  }
  if (treeShown_) return;
  treeShown_ = true;
  const int n = static_cast<int>(tree_.entries().size());
  int at = tree_.find(dir_);
  if (firstShowing_ && (flags_ & kPickDirectory)) treeActive_ = true;
  firstShowing_ = false;
  // A directory not in the tree (find returns -1) selects the root.
  treeSel_ = std::max(at, 0);
  // Puts the selection five rows below the top where possible. Example: with 100 entries and the
  // selection at 40, the top is 35; with the selection at 98, clamp(93, 0, 87) gives 87.
  treeTop_ = std::clamp(treeSel_ - 5, 0, std::max(0, n - kTreeRows));
  for (int r = 0; r < kTreeRows; ++r) con.writeAt(1, kTreeTop + r, std::string(28, ' '), normal_);
  drawTree();
  drawPath();
  drawHelp();
}

void Navigator::drawTree() {
  auto& con = platform::console();
  const int n = static_cast<int>(tree_.entries().size());
  for (int r = 0; r < kTreeRows; ++r) {
    const int i = treeTop_ + r;
    std::string row = i < n ? treeRow(tree_, i, kTreeWidth) : std::string(kTreeWidth, ' ');
    // The selected row is highlighted only while the tree pane is active; otherwise it keeps the
    // frame colour, so it stays visible.
    con.writeAt(1, kTreeTop + r, row, i == treeSel_ ? (treeActive_ ? high_ : frame_) : normal_);
  }
  con.writeAt(kBarColumn, kTreeTop, "\x1E", normal_);
  // Example: selection 40 of 100 entries gives 400 / 99 = 4, the fifth shade cell.
  const int cell = positionCell(treeSel_, n);
  for (int k = 0; k < 11; ++k)
    con.writeAt(kBarColumn, kTreeTop + 1 + k, k == cell ? "\xDB" : "\xB0", normal_);
  con.writeAt(kBarColumn, kTreeTop + 12, "\x1F", normal_);
}

void Navigator::readList() {
  files_ = readFileList(dir_, *dirSource(), &listError_);
  listStale_ = false;
  // Each fresh list starts with the first entry selected.
  fileSel_ = 0;
  fileTop_ = 0;
}

void Navigator::drawFiles() {
  auto& con = platform::console();
  const int n = static_cast<int>(files_.size());
  for (int col = 0; col < 2; ++col)
    for (int r = 0; r < kFileRows; ++r) {
      // Column 0 shows fileTop_ to fileTop_ + 10 and column 1 the next 11.
      const int i = fileTop_ + col * kFileRows + r;
      std::string row = i < n ? fileRow(files_[i]) : std::string(24, ' ');
      con.writeAt(kFileColumns[col], kFileTop + r, row,
                  i == fileSel_ && !treeActive_ ? high_ : normal_);
    }
  const bool more = fileTop_ + 2 * kFileRows < n;
  // A marker in column 80 on the last file row shows that entries lie beyond the 22 on screen.
  con.writeAt(80, kFileTop + kFileRows - 1, more ? "\x10" : " ", normal_);
  con.writeAt(30, kMessageRow, fit(listError_ ? " This directory cannot be read" : "", 50),
              normal_);
}

// The list is not read here; run's loop reads it when no key waits or before handing a key to the
// file pane.
void Navigator::setDirectory(const std::string& dir) {
  dir_ = dir;
  listStale_ = true;
  drawPath();
}

// The tree's selection follows the directory of the file pane; a directory on another drive
// starts that drive's tree.
void Navigator::followInTree() {
  if (platform::driveOf(dir_, drives_) != tree_.root()) {
    startTree();
    drawBuilding();
    return;
  }
  // With the tree still building, or dir_ absent from it (a hidden or unentered directory, or one
  // beyond the size limit), the tree selection stays where it was.
  if (!tree_.ready()) return;
  int at = tree_.find(dir_);
  if (at < 0) return;
  treeSel_ = at;
  if (treeSel_ < treeTop_) treeTop_ = treeSel_;
  if (treeSel_ >= treeTop_ + kTreeRows) treeTop_ = treeSel_ - kTreeRows + 1;
  drawTree();
}

void Navigator::moveTree(int to) {
  const int n = static_cast<int>(tree_.entries().size());
  // End passes 1 << 20, which this clamp turns into the last entry. PageUp and PageDown move by
  // 12.
  to = std::clamp(to, 0, std::max(0, n - 1));
  if (to != treeSel_) {
    treeSel_ = to;
    setDirectory(tree_.fullPath(treeSel_));
  }
  if (treeSel_ < treeTop_) treeTop_ = treeSel_;
  if (treeSel_ >= treeTop_ + kTreeRows) treeTop_ = treeSel_ - kTreeRows + 1;
  drawTree();
}

void Navigator::moveFile(int to) {
  const int n = static_cast<int>(files_.size());
  fileSel_ = std::clamp(to, 0, std::max(0, n - 1));
  // Scrolling goes by whole columns of 11. Example: moving down to entry 22 with the top at 0 sets
  // the top to (2 - 1) * 11 = 11, so entries 11 to 32 show.
  if (fileSel_ < fileTop_) fileTop_ = fileSel_ / kFileRows * kFileRows;
  if (fileSel_ >= fileTop_ + 2 * kFileRows) fileTop_ = (fileSel_ / kFileRows - 1) * kFileRows;
  drawFiles();
}

void Navigator::changeDrive() {
  std::optional<std::string> drive = chooseDrive(platform::driveOf(dir_, drives_));
  // The menu has drawn over the help line, so it is redrawn even when Esc was pressed.
  drawHelp();
  if (!drive || *drive == tree_.root()) return;
  // Clearing first leaves the tree empty, so startTree builds for the new drive instead of keeping
  // the old tree.
  tree_.clear();
  setDirectory(*drive);
  startTree();
  drawBuilding();
}

// A key of the tree pane; true when the navigator ends.
bool Navigator::treeKey(ui::KeyCode key, NavigatorResult& result) {
  // Movement keys do nothing until the tree is ready; Esc and Tab still work.
  const bool ready = tree_.ready();
  switch (key) {
    case ui::kKeyUp:
      if (ready) moveTree(treeSel_ - 1);
      return false;
    case ui::kKeyDown:
      if (ready) moveTree(treeSel_ + 1);
      return false;
    case ui::kKeyPgUp:
      if (ready) moveTree(treeSel_ - 12);
      return false;
    case ui::kKeyPgDn:
      if (ready) moveTree(treeSel_ + 12);
      return false;
    case ui::kKeyHome:
      if (ready) moveTree(0);
      return false;
    case ui::kKeyEnd:
      if (ready) moveTree(1 << 20);
      return false;
    case ui::kKeyEsc:
      return true;
    case ui::kKeyTab:
      // Tab leaves the tree when the caller allows files, or while the tree is still building, so
      // files can be picked meanwhile; a finished tree in pure directory mode keeps the focus.
      if (flags_ & (kPickFile | kMarkFiles) || !ready) {
        treeActive_ = false;
        if (ready) drawTree();
        drawPath();
        drawFiles();
        drawHelp();
      }
      return false;
    default:
      break;
  }
  // Only directory mode ends on Enter here; run puts dir_ into result.directory.
  if (isEnter(key) && (flags_ & kPickDirectory)) {
    result.chosen = true;
    return true;
  }
  if ((key & 0xFF) == 'D' || (key & 0xFF) == 'd') changeDrive();
  return false;
}

// A key of the file pane; true when the navigator ends.
bool Navigator::fileKey(ui::KeyCode key, NavigatorResult& result) {
  const int n = static_cast<int>(files_.size());
  switch (key) {
    case ui::kKeyUp:
      moveFile(fileSel_ - 1);
      return false;
    case ui::kKeyDown:
      moveFile(fileSel_ + 1);
      return false;
    case ui::kKeyLeft:
    case ui::kKeyPgUp:
      // Left and Right move a whole column of 11 entries, as PageUp and PageDown do.
      moveFile(fileSel_ - kFileRows);
      return false;
    case ui::kKeyRight:
    case ui::kKeyPgDn:
      moveFile(fileSel_ + kFileRows);
      return false;
    case ui::kKeyHome:
      moveFile(0);
      return false;
    case ui::kKeyEnd:
      moveFile(n - 1);
      return false;
    case ui::kKeyEsc:
      return true;
    case ui::kKeyTab:
      // The tree pane can be entered only once it is ready, or in directory mode, where the
      // building text stays on show.
      if (tree_.ready() || (flags_ & kPickDirectory)) {
        treeActive_ = true;
        drawFiles();
        if (tree_.ready()) drawTree();
        drawPath();
        drawHelp();
      }
      return false;
    default:
      break;
  }
  // The remaining keys act on the selected entry, so an empty list ignores them.
  if (n == 0) return false;
  FileEntry& e = files_[fileSel_];
  if (isEnter(key)) {
    // Entering "." keeps the directory but still rereads it; readList also resets the selection to
    // the first entry.
    if (e.directory) {
      if (e.name == "..")
        setDirectory(parentDirectory(dir_));
      else if (e.name != ".")
        setDirectory(joinPath(dir_, e.name));
      followInTree();
      readList();
      drawFiles();
      return false;
    }
    if (!(flags_ & kPickFile)) return false;
    std::vector<std::string> names;
    for (const auto& f : files_)
      if (f.marked) names.push_back(f.name);
    // Marked files win over the selected one; without kMarkFiles nothing can be marked, so only
    // the selected file is returned.
    if (names.empty()) names.push_back(e.name);
    result.text = formatResult(dir_, names);
    result.chosen = true;
    return true;
  }
  const int ch = key & 0xFF;
  if (ch == ' ' && (flags_ & kMarkFiles)) {
    // Space on a directory marks nothing but still moves down.
    if (!e.directory) e.marked = !e.marked;
    moveFile(fileSel_ + 1);
    return false;
  }
  if (ch > ' ' && ch < 0x7F) {
    // The first file (not directory) whose name starts with that letter, any case.
    for (int i = 0; i < n; ++i)
      if (!files_[i].directory && !files_[i].name.empty() &&
          std::tolower(static_cast<unsigned char>(files_[i].name[0])) == std::tolower(ch)) {
        moveFile(i);
        break;
      }
  }
  return false;
}

NavigatorResult Navigator::run() {
  auto& con = platform::console();
  ui::ScreenRecord saved;
  ui::SaveScreen(saved);
  con.window(1, 1, 80, con.rows());
  con.setCursorShape(platform::CursorShape::Hidden);
  drawFrame();
  startTree();
  if (!tree_.ready()) drawBuilding();
  drawHelp();

  NavigatorResult result;
  for (;;) {
    showTreeWhenReady();
    ui::KeyCode key = ui::PeekKey();
    // The file list is read when no key waits, or at once when a key is for the file pane.
    if (listStale_ && (key == 0 || !treeActive_)) {
      readList();
      drawFiles();
    }
    if (key == 0) {
      // Polling with a short sleep lets the progress count and the finished tree appear without
      // any key being pressed.
      ui::Sleep(10);
      continue;
    }
    key = ui::ReadKey();
    const bool done = treeActive_ ? treeKey(key, result) : fileKey(key, result);
    if (done) break;
  }
  // A tree still being built is abandoned: the next run starts it again.
  if (!tree_.ready()) tree_.stop();
  // Filled however the run ended, including on Esc.
  result.directory = dir_;
  ui::RestoreScreen(saved);
  con.setCursorShape(ui::NormalCursorShape());
  return result;
}

}  // namespace

DirectoryTree& navigatorTree() {
  static DirectoryTree tree;
  return tree;
}

NavigatorResult fileNavigator(const std::string& path, int flags) {
  Navigator n(path, flags);
  return n.run();
}

std::string treeRow(const DirectoryTree& tree, int index, int width) {
  const auto& entries = tree.entries();
  if (index < 0 || index >= static_cast<int>(entries.size())) return fit("", width);
  const int depth = entries[index].depth;
  std::string row;
  if (depth > 0) {
    std::vector<int> ancestors;  // from the level below the root down to the parent
    // The loop stops before the root (index 0), so entries at depth 1 get only their own branch
    // cells. Example: an entry at depth 3 gets two cells for each of its two non-root ancestors,
    // then two for its branch, so its name starts after six cells.
    for (int p = tree.parentOf(index); p > 0; p = tree.parentOf(p)) ancestors.push_back(p);
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
      row += tree.hasLaterSibling(*it) ? "\xB3 " : "  ";
    row += tree.hasLaterSibling(index) ? "\xC3 " : "\xC0 ";
  }
  row += entries[index].name;
  return fit(row, width);
}

int positionCell(int selected, int count) {
  // With 100 entries, selection 99 gives 990 / 99 = 10, the last cell; a count of 0 or 1 always
  // gives cell 0.
  if (count <= 1) return 0;
  return std::clamp(selected * 10 / (count - 1), 0, 10);
}

std::optional<std::string> chooseDrive(const std::string& current) {
  const std::vector<std::string> drives = platform::driveList();
  auto& con = platform::console();
  std::vector<ui::MenuItem> items;
  int initial = 1;
  std::size_t longest = 0;
  for (const auto& d : drives) longest = std::max(longest, d.size());
  // Rows are the longest mount point plus 4 cells, at least 11 and at most 70. Example: a longest
  // name of 9 characters gives 13 cells.
  const int cells =
      static_cast<int>(std::min<std::size_t>(std::max<std::size_t>(longest + 4, 11), 70));
  for (std::size_t i = 0; i < drives.size(); ++i) {
    items.emplace_back("   " + drives[i].substr(0, cells - 3), cells, 0, 0, 0, 'r');
    // initial counts from 1 and stays 1 when current is not in the list.
    if (drives[i] == current) initial = static_cast<int>(i) + 1;
  }
  std::string help = kDriveHelp;
  help.resize(79, ' ');
  std::vector<std::string> helps(items.size(), help);
  items.emplace_back(std::string(ui::kMenuEnd));
  ui::MenuOptions o = ui::MenuOptions::FromConfig();
  // Lists the drives, but no more than the screen rows minus 8.
  const int shown = std::min<int>(static_cast<int>(drives.size()), con.rows() - 8);
  o.left = 1;
  o.top = 5;
  o.right = std::max(15, cells + 4);
  o.bottom = o.top + shown + 1;
  o.items = items;
  o.moveHelp = helps;
  o.editHelp = helps;
  o.rowCells = cells;
  o.title = "Drive";
  o.initial = initial;
  const int choice = ui::RunMenu(o);
  // choice is used as an index from 0 into drives; a negative or out-of-range value gives nothing.
  if (choice < 0 || choice >= static_cast<int>(drives.size())) return std::nullopt;
  return drives[choice];
}

}  // namespace nav
