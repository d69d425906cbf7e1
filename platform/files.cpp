/*
 * Implements the file helpers on plain POSIX calls. findDataFile walks the folder list from
 * dataDirectories, which is built once from the program's real path, and case-resolves each
 * candidate through resolvePath, splitPath and resolveName. writeFileAtomic runs createTemporary,
 * writeAll, fsync, rename and syncDirectoryOf in that order, so the old file is replaced only
 * after the new bytes are on disk. mountPoints reads the kernel's mounts table with readFile and
 * hands the text to parseMounts. The static temporary-name counter and the cached folder list are
 * the only state kept between calls.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace platform {

namespace {

// ASCII-only case folding: file names are single-byte text, never locale-dependent.
char foldCase(char c) {
  // Only A-Z change, so 'Q' becomes 'q' while bytes of 0x80 and above compare exactly.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameNameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (foldCase(a[i]) != foldCase(b[i])) return false;
  return true;
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  // Keeps "/" from doubling: "/" and "etc" give "/etc".
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Splits path into the directory to search ("" for the current one) and the prefix that is
// kept in front of the resolved name.
void splitPath(const std::string& path, std::string& dir, std::string& prefix, std::string& name) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir.clear();
    prefix.clear();
    name = path;
    return;
  }
  // "/a/b" gives prefix "/a/", dir "/a", name "b"; "/b" gives dir "/" rather than an empty dir,
  // which would mean the current directory; "a/" leaves name empty.
  prefix = path.substr(0, slash + 1);
  dir = slash == 0 ? "/" : path.substr(0, slash);
  name = path.substr(slash + 1);
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Writes all of bytes to fd, going on after short writes and interruptions.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take fewer bytes than asked; the loop retries with whatever is left.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Makes a new file next to target with a name no one else uses; returns its descriptor.
int createTemporary(const std::string& target, std::string& tmpPath) {
  // The pid keeps processes apart and the atomic counter keeps threads apart: for target
  // "/d/f.txt" this gives "/d/.f.txt.tmp1234-0".
  static std::atomic<unsigned> counter{0};
  std::string dir, prefix, name;
  splitPath(target, dir, prefix, name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmpPath = prefix + "." + name + ".tmp" + std::to_string(::getpid()) + "-" +
              std::to_string(counter.fetch_add(1));
    // 0666 lets the umask decide, as for any newly created file.
    int fd = ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // With O_EXCL an existing name fails with EEXIST, and only that error tries the next counter;
    // any other error returns -1 at once with errno kept.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Syncs the directory that holds path, so that a rename survives a crash. Best effort.
void syncDirectoryOf(const std::string& path) {
  std::string dir, prefix, name;
  splitPath(path, dir, prefix, name);
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string resolveName(const std::string& dir, const std::string& name) {
  const std::string where = dir.empty() ? "." : dir;
  struct stat st;
  // lstat lets an exact name win without reading the directory, even when it is a link to nothing.
  if (name.empty() || ::lstat(joinPath(where, name).c_str(), &st) == 0) return name;
  DIR* d = ::opendir(where.c_str());
  if (!d) return name;
  std::string found;
  while (const dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    // Keeps the smallest match in byte order: asking for "ReadMe" when "Readme" and "README" exist
    // gives "README", since capitals sort first.
    if (sameNameNoCase(entry, name) && (found.empty() || entry < found)) found = entry;
  }
  ::closedir(d);
  return found.empty() ? name : found;
}

std::string resolvePath(const std::string& path) {
  std::string dir, prefix, name;
  splitPath(path, dir, prefix, name);
  // A path that is empty or ends in '/' has no last component to resolve.
  if (name.empty()) return path;
  return prefix + resolveName(dir, name);
}

std::vector<std::string> dataDirectoriesFor(const std::string& exePath) {
  std::vector<std::string> dirs = {".", ".."};
  // With no '/', rfind gives npos and substr returns the whole path, so the next line also checks
  // find.
  const std::string exeDir = exePath.substr(0, exePath.rfind('/'));
  if (!exeDir.empty() && exePath.find('/') != std::string::npos)
    dirs.push_back(exeDir + "/../" + QX_DATADIR_RELATIVE);
  dirs.push_back(QX_DATADIR);
  std::string build = QX_BUILD_DIR;
  // exePath comes from realpath, so the build folder is canonicalized the same way before
  // comparing; the trailing '/' keeps "/build" from matching "/build2/qx".
  if (char* real = ::realpath(build.c_str(), nullptr)) {
    build = real;
    std::free(real);
  }
  if (exePath.compare(0, build.size() + 1, build + "/") == 0) dirs.push_back(QX_SOURCE_DATADIR);
  return dirs;
}

std::vector<std::string> dataDirectories() {
  // Computed on the first call only; every call returns a copy.
  static const std::vector<std::string> dirs = [] {
    std::string exe;
    if (char* real = ::realpath("/proc/self/exe", nullptr)) {
      exe = real;
      std::free(real);
    }
    return dataDirectoriesFor(exe);
  }();
  return dirs;
}

std::string findDataFile(const std::string& name) {
  if (name.empty()) return {};
  // Absolute names skip both the search path and case resolution.
  if (name.front() == '/') return isRegularFile(name) ? name : std::string();
  for (const std::string& dir : dataDirectories()) {
    std::string candidate = resolvePath(joinPath(dir, name));
    if (isRegularFile(candidate)) return candidate;
  }
  return {};
}

WriteResult writeFileAtomic(const std::string& path, std::string_view bytes) {
  std::string target = path;
  struct stat st;
  // lstat so that a link is seen as a link, not as its target.
  bool hadFile = ::lstat(path.c_str(), &st) == 0;
  if (hadFile && S_ISLNK(st.st_mode)) {
    // Replace what the link points at, not the link itself.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
    // Re-stat the target so its mode, not the link's, is copied below.
    hadFile = ::stat(target.c_str(), &st) == 0;
  }

  std::string tmpPath;
  int fd = createTemporary(target, tmpPath);
  if (fd < 0) return {WriteStage::kCreate, errno};

  auto fail = [&](WriteStage stage) {
    // errno is saved first because close and unlink may change it.
    int err = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(tmpPath.c_str());
    return WriteResult{stage, err};
  };
  // Only an old regular file lends its permission bits; otherwise the umask decides.
  if (hadFile && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);
  if (!writeAll(fd, bytes) || ::fsync(fd) != 0) return fail(WriteStage::kWrite);
  int closed = ::close(fd);
  // Cleared so that fail does not close the descriptor a second time.
  fd = -1;
  if (closed != 0) return fail(WriteStage::kWrite);
  // Inside one directory, rename puts the new file in the target's place in a single step.
  if (::rename(tmpPath.c_str(), target.c_str()) != 0) return fail(WriteStage::kCreate);
  syncDirectoryOf(target);
  return {};
}

std::optional<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  // Reads until read returns 0 rather than trusting a size, so /proc files, whose stat size is 0,
  // come through whole.
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::int64_t freeSpace(const std::string& path) {
  struct statvfs vfs;
  if (::statvfs(path.empty() ? "." : path.c_str(), &vfs) != 0) return -1;
  // f_bavail counts the blocks open to unprivileged users and f_frsize gives their size; the
  // product is clamped to INT64_MAX.
  unsigned long long bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  return bytes > static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX
                                                            : static_cast<std::int64_t>(bytes);
}

std::vector<MountPoint> parseMounts(std::string_view text) {
  // Fields are separated by blanks; blanks and backslashes inside them come as \ooo.
  auto decode = [](std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
      // A first digit of at most 3 keeps the value within a byte: "\040" gives 0*64 + 4*8 + 0 =
      // 32, a space.
      auto octal = [&](std::size_t k, char top) { return field[k] >= '0' && field[k] <= top; };
      if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1, '3') && octal(i + 2, '7') &&
          octal(i + 3, '7')) {
        out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                 (field[i + 3] - '0'));
        i += 3;
      } else {
        out += field[i];
      }
    }
    return out;
  };
  std::vector<MountPoint> mounts;
  while (!text.empty()) {
    std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    // A last line without a newline is taken whole.
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    // Only device, mount point and type are read; the options and counters after them are ignored.
    while (fields.size() < 3) {
      pos = line.find_first_not_of(" \t", pos);
      if (pos == std::string_view::npos) break;
      std::size_t end = line.find_first_of(" \t", pos);
      fields.push_back(line.substr(pos, end == std::string_view::npos ? end : end - pos));
      pos = end;
    }
    // Blank or short lines are skipped.
    if (fields.size() == 3)
      mounts.push_back({decode(fields[0]), decode(fields[1]), decode(fields[2])});
  }
  return mounts;
}

std::vector<MountPoint> mountPoints() {
  std::optional<std::string> text = readFile("/proc/self/mounts");
  // An unreadable table gives an empty list, the same as having no mounts.
  if (!text) return {};
  return parseMounts(*text);
}

}  // namespace platform
