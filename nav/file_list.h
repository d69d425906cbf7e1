// The navigator's file pane and its answer: the entries of one directory in the order shown,
// their rows, and the chosen names as one text of quoted paths (and back).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nav/tree.h"

namespace nav {

// One entry of the file pane.
struct FileEntry {
  std::string name;
  bool directory = false;
  bool marked = false;
  std::int64_t size = 0;
};

// The entries of dir: "..", then its subdirectories, then its files, each group sorted by name
// without regard to case; names beginning with "." (hidden on this system) are left out.
// error gets 0 or the errno value of a directory that cannot be read (the list is then "..").
std::vector<FileEntry> readFileList(const std::string& dir, DirSource& source, int* error);

// The 24 cells of an entry's row: the mark (character 16), the name in 17 cells and a blank,
// then "<DIR>" or the size: "<%3dk" below 1024 bytes, else "%4dk"; sizes that would not fit in
// five cells go on in megabytes ("%4dM") and gigabytes ("%4dG").
std::string fileRow(const FileEntry& entry);

// dir joined with name ("/" not doubled).
std::string joinPath(const std::string& dir, const std::string& name);
// The parent of an absolute directory ("/" stays "/").
std::string parentDirectory(const std::string& dir);
// The directory the navigator starts in for path: path itself when it is a directory, else
// the nearest existing directory above it; relative paths are taken from base.
std::string startDirectory(const std::string& path, const std::string& base, DirSource& source);

// The navigator's answer for names chosen in dir: each as a double quote, the directory with
// '/', the name, a double quote and a blank. A name holding a double quote cannot be written
// this way and is left out.
std::string formatResult(const std::string& dir, const std::vector<std::string>& names);
// The names of such a text (or any list of names): a blank outside quotes ends a name, a
// double quote opens or closes a quoted part; empty names are left out.
std::vector<std::string> splitResult(const std::string& text);

}  // namespace nav
