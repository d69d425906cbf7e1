/*
 * Builds the navigator's file pane. readFileList collects one directory's entries through a
 * DirSource, sorts directories and files apart with nameLess, and puts ".." first. fileRow turns
 * an entry into its fixed-width row. The path helpers work on absolute paths separated by '/'.
 * formatResult and splitResult turn the chosen names into one text of quoted paths and back.
 */
#include "nav/file_list.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/dir_scan.h"

namespace nav {

namespace {

// a before b without regard to case, byte order breaking ties.
bool nameLess(const FileEntry& a, const FileEntry& b) {
  // Letters are compared folded to lower case: "abc" comes before "ABD" because c is below d.
  const std::size_t n = std::min(a.name.size(), b.name.size());
  for (std::size_t i = 0; i < n; ++i) {
    int ca = std::tolower(static_cast<unsigned char>(a.name[i]));
    int cb = std::tolower(static_cast<unsigned char>(b.name[i]));
    if (ca != cb) return ca < cb;
  }
  // A shorter name that is a prefix comes first. Names equal apart from case fall back to byte
  // order, so "Ab" comes before "ab" ('A' is 65, 'a' is 97), which gives sort a total order.
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.name < b.name;
}

}  // namespace

std::vector<FileEntry> readFileList(const std::string& dir, DirSource& source, int* error) {
  std::vector<FileEntry> dirs, files;
  const int err = source.scan(
      dir,
      [&](const platform::DirEntry& e) {
        // Empty names and names starting with a dot are skipped; this also drops any "." or ".."
        // from the scan, since ".." is added once below.
        if (e.name.empty() || e.name[0] == '.') return true;
        FileEntry f{e.name, e.directory, false, e.directory ? 0 : e.size};
        (e.directory ? dirs : files).push_back(std::move(f));
        return true;
      },
      true, nullptr);
  // The list is still built after a scan error, from whatever entries were gathered.
  if (error) *error = err;
  std::sort(dirs.begin(), dirs.end(), nameLess);
  std::sort(files.begin(), files.end(), nameLess);
  std::vector<FileEntry> list;
  list.reserve(1 + dirs.size() + files.size());
  // ".." is always first, so the parent can be reached even from a directory that cannot be read.
  list.push_back({"..", true, false, 0});
  for (auto& d : dirs) list.push_back(std::move(d));
  for (auto& f : files) list.push_back(std::move(f));
  return list;
}

std::string fileRow(const FileEntry& entry) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%c%-17.17s ", entry.marked ? '\x10' : ' ',
                entry.name.c_str());
  std::string row = buffer;
  if (entry.directory) {
    row += "<DIR>";
  } else if (entry.size < 1024) {
    std::snprintf(buffer, sizeof buffer, "<%3lldk",
                  static_cast<long long>(std::max<std::int64_t>(entry.size, 0) / 1024 + 1));
    row += buffer;
  } else {
    long long k = entry.size / 1024;
    char unit = 'k';
    // A size of 20,000,000 bytes gives 19531 k, which is over 9999, so it becomes 19 and is shown
    // as "  19M".
    for (const char next : {'M', 'G', 'T'}) {
      if (k <= 9999) break;
      k /= 1024;
      unit = next;
    }
    std::snprintf(buffer, sizeof buffer, "%4lld%c", k, unit);
    row += buffer;
  }
  return row;
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string parentDirectory(const std::string& dir) {
  std::size_t slash = dir.find_last_of('/');
  // "/home" and a text with no slash both give "/"; "/a/b" gives "/a".
  if (slash == std::string::npos || slash == 0) return "/";
  return dir.substr(0, slash);
}

std::string startDirectory(const std::string& path, const std::string& base, DirSource& source) {
  std::string p = platform::absolutePath(path.empty() ? "." : path, base);
  std::uint64_t dev = 0, ino = 0;
  while (p != "/" && !source.identify(p, dev, ino)) p = parentDirectory(p);
  return p;
}

std::string formatResult(const std::string& dir, const std::vector<std::string>& names) {
  std::string text;
  for (const auto& n : names) {
    const std::string path = joinPath(dir, n);
    // splitResult treats every double quote as an opening or closing mark, so a name holding one
    // could not be split back out correctly.
    if (path.find('"') != std::string::npos) continue;
    text += "\"" + path + "\" ";
  }
  return text;
}

std::vector<std::string> splitResult(const std::string& text) {
  std::vector<std::string> names;
  std::string current;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      // Quotes toggle and are dropped: "\"/a b\" \"/c\" " splits into "/a b" and "/c".
      quoted = !quoted;
    } else if (c == ' ' && !quoted) {
      if (!current.empty()) names.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) names.push_back(current);
  return names;
}

}  // namespace nav
