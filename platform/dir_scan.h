// Directories on disk as the file tools see them: entries read one at a time (so that a
// directory of any size costs one entry of memory), the identity of a directory for loop checks,
// absolute paths, and the mounted file systems a user would call drives.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// One entry of a directory, never "." or "..".
struct DirEntry {
  std::string name;
  bool directory = false;  // a directory, or a symbolic link to one
  bool link = false;       // a symbolic link (never followed by the tree)
  std::int64_t size = 0;   // bytes (of the link's target for a link to a file)
  std::uint64_t dev = 0;   // device and inode of the directory itself (directories only)
  std::uint64_t ino = 0;
};

// Calls visit with each entry of the directory at path, in the order the file system gives
// them; visit returns false to stop early, and so does a set stop flag. Sizes are filled only
// when withSizes is set (they cost one stat per entry); the kind and, for directories, device
// and inode are always filled. 0, or the errno value when the directory cannot be read.
int scanDirectory(const std::string& path, const std::function<bool(const DirEntry&)>& visit,
                  bool withSizes, const std::atomic<bool>* stop = nullptr);

// The entry at path as scanDirectory would give it (following a final symbolic link for its
// kind and size); false when it does not exist.
bool statEntry(const std::string& path, DirEntry& entry);

// Whether path names a directory (following links).
bool isDirectory(const std::string& path);

// The process's current directory ("/" when it cannot be told).
std::string processDirectory();

// path made absolute against base (or the current directory when base is empty), with "."
// and ".." folded and repeated '/' removed, without touching the disk. No trailing '/' but
// for "/" itself.
std::string absolutePath(const std::string& path, const std::string& base = {});

// The mount points a user can work on, in mount order without repeats: every mounted file
// system except the kernel's own (proc, sysfs, cgroup, devpts, ...) and those under /proc,
// /sys and /dev; "/" always comes first.
std::vector<std::string> driveList();
// The drive holding path: the longest mount point of drives that is path or one of its parents.
std::string driveOf(const std::string& path, const std::vector<std::string>& drives);

}  // namespace platform
