// The file navigator: a tree of the drive's directories (built in the background) beside a
// two-column list of one directory's entries; it picks one directory, one file or a set of
// marked files. Also the drive menu.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "nav/tree.h"

namespace nav {

// What the caller lets the navigator do.
enum NavigatorFlags {
  kPickFile = 1,       // Enter on a file chooses it
  kMarkFiles = 2,      // Space marks files
  kPickDirectory = 4,  // Enter in the tree chooses the directory
};

// How a run of the navigator ended.
struct NavigatorResult {
  bool chosen = false;    // Enter chose something; false for Esc
  std::string text;       // the chosen files, each as "directory/name" in quotes and a blank
  std::string directory;  // the directory shown at the end (the chosen one in directory mode)
};

// Runs the navigator from path (a directory or a file name; relative to the process's current
// directory) with the flags above, in the menu colours. The screen is put back afterwards.
NavigatorResult fileNavigator(const std::string& path, int flags);

// The drive menu: the mount points, the one holding current selected at first. The chosen
// mount point, or nothing for Esc.
std::optional<std::string> chooseDrive(const std::string& current);

// The tree kept from one run to the next while the drive stays the same.
DirectoryTree& navigatorTree();

// The tree pane's row for entry index: a line (character 179) and a blank for each ancestor
// with later siblings, two blanks for the others, a corner (192) or a branch (195) and a blank,
// then the name; the root is its name alone. Cut to width cells.
std::string treeRow(const DirectoryTree& tree, int index, int width);
// The cell of the position bar's 11 shade cells that shows selected of count entries (0..10).
int positionCell(int selected, int count);

}  // namespace nav
