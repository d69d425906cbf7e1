// Files on disk: names found without regard to case, supplied data files looked up along a
// search path, whole-file rewrites that never leave half a file, free space and mount points.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The spelling under which name exists in dir ("" means the current directory), matched
// without regard to case; an exact match wins, then the first match in byte order. When
// nothing matches, name as given (so that a new file is created the way the program spells it).
std::string resolveName(const std::string& dir, const std::string& name);

// path with its last component resolved by resolveName in its own directory.
std::string resolvePath(const std::string& path);

// The folders supplied data files are looked up in, in order, for the program at exePath: the
// current directory, its parent, the data directory beside the program (../share/qx), the
// configured installation's; and for a program of the build folder (not installed) the source
// tree's data folder last. An installed program never depends on the source tree.
std::vector<std::string> dataDirectoriesFor(const std::string& exePath);
// The same for this program (/proc/self/exe).
std::vector<std::string> dataDirectories();

// Where a supplied data file is, in the first of dataDirectories() that holds it. Empty when
// it is in none of them.
std::string findDataFile(const std::string& name);

// Where writeFileAtomic failed.
enum class WriteStage {
  kNone,    // it did not fail
  kCreate,  // the temporary file could not be made, or could not take the old file's place
  kWrite,   // writing, flushing or closing the temporary file failed
};

// Outcome of writeFileAtomic: the stage that failed and its errno value.
struct WriteResult {
  WriteStage stage = WriteStage::kNone;
  int error = 0;
  bool ok() const { return stage == WriteStage::kNone; }
};

// Replaces the file at path with bytes: writes a temporary file in the same directory, syncs
// it and renames it over the old one. On failure the old file is untouched and no temporary
// file is left. A symbolic link is followed, so its target is what gets replaced; the old
// file's permission bits are kept.
WriteResult writeFileAtomic(const std::string& path, std::string_view bytes);

// The whole contents of the file at path, or nothing when it cannot be read.
std::optional<std::string> readFile(const std::string& path);

// Bytes free for an unprivileged user on the file system holding path; -1 on error.
std::int64_t freeSpace(const std::string& path);

// One mounted file system.
struct MountPoint {
  std::string device;
  std::string dir;
  std::string type;
};

// The entries of a mounts table in the /proc/self/mounts format (octal escapes decoded).
std::vector<MountPoint> parseMounts(std::string_view text);

// The mounted file systems of this process, in mount order.
std::vector<MountPoint> mountPoints();

}  // namespace platform
