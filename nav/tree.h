// The directory tree of one drive, built on a thread of its own while the navigator already
// works: depth-first, each directory followed by its subdirectories. The builder keeps only
// directory names, so its memory follows the number of directories, never the number of files.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dir_scan.h"

namespace nav {

// Where the file tools read directories from: the disk, or a fake file system in tests.
class DirSource {
 public:
  virtual ~DirSource() = default;
  // Calls visit with each entry of path (see platform::scanDirectory); 0 or an errno value.
  virtual int scan(const std::string& path,
                   const std::function<bool(const platform::DirEntry&)>& visit, bool withSizes,
                   const std::atomic<bool>* stop) = 0;
  // The device and inode of the directory at path; false when it cannot be reached.
  virtual bool identify(const std::string& path, std::uint64_t& dev, std::uint64_t& ino) = 0;
};

// The source in force: the disk unless a test installed another (nullptr puts the disk back).
std::shared_ptr<DirSource> dirSource();
void setDirSource(std::shared_ptr<DirSource> source);

// Directories a tree holds besides its root.
inline constexpr int kMaxTreeDirectories = 999;

// One directory of the tree: its own name (the root's is the drive's path) and its depth.
struct TreeEntry {
  std::string name;
  int depth = 0;
};

// What one run of the builder produced.
struct TreeData {
  std::vector<TreeEntry> entries;
  std::size_t peakNamesHeld = 0;  // most directory names held at once (entries + pending)
};

// Builds the tree of root synchronously (the thread's body): subdirectories in name order
// without regard to case, names beginning with "." left out, unreadable directories kept as
// leaves, symbolic links shown but never entered, other file systems and directories already on
// the path (bind-mount loops) shown but not entered, at most kMaxTreeDirectories directories.
// found counts the directories collected so far; a set stop flag ends it early.
TreeData buildDirectoryTree(const std::string& root, DirSource& source,
                            const std::atomic<bool>& stop, std::atomic<int>& found);

// A tree being built or complete. The navigator reads entries only once ready() is true.
class DirectoryTree {
 public:
  DirectoryTree() = default;
  ~DirectoryTree();
  DirectoryTree(const DirectoryTree&) = delete;
  DirectoryTree& operator=(const DirectoryTree&) = delete;

  // Starts building the tree of root on a thread of its own (any earlier tree is dropped).
  void start(const std::string& root);
  // Stops a builder that still runs, waits for it and drops the partial tree.
  void stop();
  // Drops the tree (stopping its builder first).
  void clear();

  bool building() const { return thread_.joinable() && !ready(); }
  bool ready() const { return ready_.load(std::memory_order_acquire); }
  bool empty() const { return root_.empty(); }
  // Directories found so far (the builder's progress).
  int found() const { return found_.load(std::memory_order_relaxed); }
  const std::string& root() const { return root_; }

  // The complete tree (only while ready()).
  const std::vector<TreeEntry>& entries() const { return data_.entries; }
  std::size_t peakNamesHeld() const { return data_.peakNamesHeld; }
  // The full path of entry index: its name joined with its ancestors' names.
  std::string fullPath(int index) const;
  // The entry whose full path is path, compared without regard to case; -1 when none.
  int find(const std::string& path) const;
  // The index of entry index's parent (-1 for the root).
  int parentOf(int index) const;
  // Whether a later sibling of entry index follows it.
  bool hasLaterSibling(int index) const;

 private:
  void finish();

  std::string root_;
  TreeData data_;
  std::vector<int> parent_;
  std::vector<char> later_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ready_{false};
  std::atomic<int> found_{0};
};

}  // namespace nav
