/*
 * Lists a directory through a visitor callback, taking each entry's kind and size from fstatat
 * relative to the open directory stream, and offers single-path stat helpers. Paths become
 * absolute and normalized by pure string work, with no symlink resolution. Drives are "/" plus the
 * real mount points, with kernel pseudo file systems and anything under /proc, /sys or /dev left
 * out. driveOf then picks the longest drive that contains a path.
 */
#include "platform/dir_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/files.h"

namespace platform {

namespace {

// The kind, size and identity of a stat result into entry.
void fillFromStat(const struct stat& st, DirEntry& entry) {
  entry.directory = S_ISDIR(st.st_mode);
  // Directories report size 0; device and inode are filled only for directories.
  entry.size = entry.directory ? 0 : static_cast<std::int64_t>(st.st_size);
  if (entry.directory) {
    entry.dev = static_cast<std::uint64_t>(st.st_dev);
    entry.ino = static_cast<std::uint64_t>(st.st_ino);
  }
}

// Closes a directory stream at the end of a scan.
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// File systems of the kernel's own that nobody keeps files on.
bool pseudoFileSystem(const std::string& type) {
  static const char* const kTypes[] = {
      "proc",    "sysfs",           "cgroup",   "cgroup2",   "devpts",   "mqueue",     "debugfs",
      "tracefs", "securityfs",      "pstore",   "bpf",       "configfs", "fusectl",    "hugetlbfs",
      "autofs",  "binfmt_misc",     "efivarfs", "selinuxfs", "nsfs",     "rpc_pipefs", "devtmpfs",
      "ramfs",   "overlay_internal"};
  for (const char* t : kTypes)
    if (type == t) return true;
  return false;
}

// Whether dir is prefix or below it.
bool under(const std::string& dir, const std::string& prefix) {
  // Every absolute path lies under "/". Otherwise the prefix must end at a slash: "/homework" is
  // not under "/home".
  if (prefix == "/") return !dir.empty() && dir[0] == '/';
  return dir == prefix || (dir.size() > prefix.size() &&
                           dir.compare(0, prefix.size(), prefix) == 0 && dir[prefix.size()] == '/');
}

}  // namespace

int scanDirectory(const std::string& path, const std::function<bool(const DirEntry&)>& visit,
                  bool withSizes, const std::atomic<bool>* stop) {
  // An empty path lists the current directory.
  std::unique_ptr<DIR, DirCloser> dir(::opendir(path.empty() ? "." : path.c_str()));
  // If opendir leaves errno at 0, EACCES is returned so that failure is never reported as 0.
  if (!dir) return errno ? errno : EACCES;
  const int fd = ::dirfd(dir.get());
  DirEntry entry;
  for (;;) {
    // A stop request ends the scan with 0, the same as a finished scan.
    if (stop && stop->load(std::memory_order_relaxed)) return 0;
    // Cleared so that a null from readdir can tell the end of the stream (0) from an error.
    errno = 0;
    const dirent* d = ::readdir(dir.get());
    if (!d) return errno;
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    entry = DirEntry{};
    entry.name = d->d_name;
    unsigned char type = d->d_type;
    struct stat st;
    if (type == DT_UNKNOWN) {
      // Without following links, so a link is classified as a link and not as its target.
      if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
      type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    entry.link = type == DT_LNK;
    // Regular files are stat'ed only when sizes are asked for; otherwise their size stays 0.
    if (entry.link || type == DT_DIR || withSizes) {
      // A link's kind and size are its target's; a dangling link is a file of size 0.
      if (::fstatat(fd, d->d_name, &st, 0) == 0)
        fillFromStat(st, entry);
      else
        entry.directory = false;
    }
    // A visitor that returns false ends the scan with 0.
    if (!visit(entry)) return 0;
  }
}

bool statEntry(const std::string& path, DirEntry& entry) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  entry = DirEntry{};
  std::size_t slash = path.find_last_of('/');
  entry.name = slash == std::string::npos ? path : path.substr(slash + 1);
  struct stat lst;
  // stat above follows links for kind and size, while lstat only says whether the path itself is a
  // link.
  entry.link = ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
  fillFromStat(st, entry);
  return true;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string processDirectory() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size())) return buffer.data();
    // Past a 1 MiB buffer, or on any error other than a too-small buffer, the result is "/".
    if (errno != ERANGE || buffer.size() > (1u << 20)) return "/";
    buffer.resize(buffer.size() * 2);
  }
}

std::string absolutePath(const std::string& path, const std::string& base) {
  std::string full = path;
  if (full.empty() || full[0] != '/') {
    // A relative base is made absolute first; an empty base means the process directory.
    std::string b = base.empty() ? processDirectory() : absolutePath(base);
    full = b + "/" + full;
  }
  std::vector<std::string> parts;
  std::size_t pos = 0;
  // The <= bound also handles the part after the last slash. "/a/./b/../c" becomes "/a/c", and
  // ".." at the root is dropped.
  while (pos <= full.size()) {
    std::size_t end = full.find('/', pos);
    if (end == std::string::npos) end = full.size();
    std::string part = full.substr(pos, end - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = end + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

std::vector<std::string> driveList() {
  // "/" always comes first.
  std::vector<std::string> drives{"/"};
  for (const auto& m : mountPoints()) {
    const std::string& d = m.dir;
    if (d.empty() || d[0] != '/' || pseudoFileSystem(m.type)) continue;
    if (under(d, "/proc") || under(d, "/sys") || under(d, "/dev")) continue;
    // A directory mounted more than once appears once.
    if (std::find(drives.begin(), drives.end(), d) != drives.end()) continue;
    if (!isDirectory(d)) continue;  // a file bind-mounted over another one
    drives.push_back(d);
  }
  return drives;
}

std::string driveOf(const std::string& path, const std::vector<std::string>& drives) {
  std::string best = "/";
  for (const auto& d : drives)
    if (under(path, d) && d.size() > best.size()) best = d;
  return best;
}

}  // namespace platform
