// A file system in memory for the navigator's tests: directories, files, links and unreadable
// directories; the tree builder's reads of chosen directories can be held until released (a
// slow disk), and a hook sees every read of a file list (the moment the navigator reads one).
#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "nav/tree.h"

namespace qxtest {

class FakeFs : public nav::DirSource {
 public:
  FakeFs() {
    dirs_["/"];
    ino("/");
  }

  void addDir(const std::string& path) {
    if (dirs_.count(path)) return;
    const auto [parent, name] = split(path);
    addDir(parent);
    dirs_[path];
    platform::DirEntry e;
    e.name = name;
    e.directory = true;
    e.dev = 1;
    e.ino = ino(path);
    dirs_[parent].push_back(e);
  }
  void addFile(const std::string& path, std::int64_t size) {
    const auto [parent, name] = split(path);
    addDir(parent);
    platform::DirEntry e;
    e.name = name;
    e.size = size;
    dirs_[parent].push_back(e);
  }
  // A symbolic link at path to the directory target.
  void addDirLink(const std::string& path, const std::string& target) {
    const auto [parent, name] = split(path);
    addDir(parent);
    platform::DirEntry e;
    e.name = name;
    e.directory = true;
    e.link = true;
    e.dev = 1;
    e.ino = ino(target);
    dirs_[parent].push_back(e);
  }
  // A directory whose entries cannot be read.
  void deny(const std::string& path) {
    addDir(path);
    denied_.insert(path);
  }

  // The tree builder's reads of directories for which hold() is true wait until release().
  void holdWhen(std::function<bool(const std::string&)> hold) {
    std::lock_guard lock(mutex_);
    hold_ = std::move(hold);
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      hold_ = nullptr;
    }
    cv_.notify_all();
  }
  // Called with the directory each time a file list (entries with sizes) is read.
  std::function<void(const std::string&)> onListing;
  std::atomic<int> heldReads{0};
  std::atomic<int> rootReads{0};  // the tree builder's reads of "/"

  int scan(const std::string& path, const std::function<bool(const platform::DirEntry&)>& visit,
           bool withSizes, const std::atomic<bool>* stop) override {
    if (withSizes && onListing) onListing(path);
    if (!withSizes) {
      if (path == "/") ++rootReads;
      std::unique_lock lock(mutex_);
      if (hold_ && hold_(path)) {
        ++heldReads;
        // A held read ends when released or when the builder is told to stop.
        while (hold_ && !(stop && stop->load())) cv_.wait_for(lock, std::chrono::milliseconds(1));
      }
    }
    auto it = dirs_.find(path);
    if (it == dirs_.end()) return ENOENT;
    if (denied_.count(path)) return EACCES;
    for (const auto& e : it->second) {
      if (stop && stop->load()) return 0;
      if (!visit(e)) return 0;
    }
    return 0;
  }
  bool identify(const std::string& path, std::uint64_t& dev, std::uint64_t& inode) override {
    auto it = inodes_.find(path);
    if (it == inodes_.end() || !dirs_.count(path)) return false;
    dev = 1;
    inode = it->second;
    return true;
  }

 private:
  static std::pair<std::string, std::string> split(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
  }
  std::uint64_t ino(const std::string& path) {
    auto [it, added] = inodes_.emplace(path, inodes_.size() + 2);
    return it->second;
  }

  std::map<std::string, std::vector<platform::DirEntry>> dirs_;
  std::map<std::string, std::uint64_t> inodes_;
  std::set<std::string> denied_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::function<bool(const std::string&)> hold_;
};

}  // namespace qxtest
