#include "nav/tree.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace nav {

namespace {

// The disk as a DirSource.
class DiskSource : public DirSource {
 public:
  int scan(const std::string& path, const std::function<bool(const platform::DirEntry&)>& visit,
           bool withSizes, const std::atomic<bool>* stop) override {
    return platform::scanDirectory(path, visit, withSizes, stop);
  }
  bool identify(const std::string& path, std::uint64_t& dev, std::uint64_t& ino) override {
    platform::DirEntry e;
    if (!platform::statEntry(path, e) || !e.directory) return false;
    dev = e.dev;
    ino = e.ino;
    return true;
  }
};

std::mutex sourceMutex;
std::shared_ptr<DirSource>& sourceSlot() {
  static std::shared_ptr<DirSource> source = std::make_shared<DiskSource>();
  return source;
}

// a before b without regard to case, byte order breaking ties.
bool nameLess(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

bool sameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string joinPath(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// A subdirectory waiting to be visited, and whether the builder may enter it.
struct Pending {
  std::string name;
  bool enter = false;
  std::uint64_t dev = 0, ino = 0;
};

// One directory on the builder's path: its subdirectories and the next one to visit.
struct Frame {
  std::string path;
  int depth = 0;
  std::uint64_t dev = 0, ino = 0;
  std::vector<Pending> children;
  std::size_t next = 0;
};

}  // namespace

std::shared_ptr<DirSource> dirSource() {
  std::lock_guard lock(sourceMutex);
  return sourceSlot();
}

void setDirSource(std::shared_ptr<DirSource> source) {
  std::lock_guard lock(sourceMutex);
  sourceSlot() = source ? std::move(source) : std::make_shared<DiskSource>();
}

TreeData buildDirectoryTree(const std::string& root, DirSource& source,
                            const std::atomic<bool>& stop, std::atomic<int>& found) {
  TreeData data;
  data.entries.push_back({root, 0});
  std::size_t pending = 0;  // names held in the frames' lists
  std::vector<Frame> path;  // the directories from the root to the one being read
  std::uint64_t rootDev = 0, rootIno = 0;
  const bool rootKnown = source.identify(root, rootDev, rootIno);

  // Reads the subdirectories of a directory into a new frame on the path.
  auto enter = [&](const std::string& dir, int depth, std::uint64_t dev, std::uint64_t ino) {
    Frame f;
    f.path = dir;
    f.depth = depth;
    f.dev = dev;
    f.ino = ino;
    source.scan(
        dir,
        [&](const platform::DirEntry& e) {
          if (stop.load(std::memory_order_relaxed)) return false;
          if (!e.directory || e.name.empty() || e.name[0] == '.') return true;
          Pending p{e.name, !e.link, e.dev, e.ino};
          // Another file system is another drive; a directory already on the path is a loop.
          if (rootKnown && e.dev != rootDev) p.enter = false;
          if (e.dev == f.dev && e.ino == f.ino) p.enter = false;
          for (const auto& a : path)
            if (a.dev == e.dev && a.ino == e.ino) p.enter = false;
          f.children.push_back(std::move(p));
          return true;
        },
        false, &stop);
    std::sort(f.children.begin(), f.children.end(),
              [](const Pending& a, const Pending& b) { return nameLess(a.name, b.name); });
    pending += f.children.size();
    data.peakNamesHeld = std::max(data.peakNamesHeld, data.entries.size() + pending);
    path.push_back(std::move(f));
  };

  enter(root, 0, rootDev, rootIno);
  while (!path.empty() && !stop.load(std::memory_order_relaxed)) {
    Frame& f = path.back();
    if (f.next == f.children.size()) {
      pending -= f.children.size();
      path.pop_back();
      continue;
    }
    Pending child = std::move(f.children[f.next++]);
    data.entries.push_back({child.name, f.depth + 1});
    found.store(static_cast<int>(data.entries.size()) - 1, std::memory_order_relaxed);
    if (static_cast<int>(data.entries.size()) - 1 >= kMaxTreeDirectories) break;
    if (child.enter) enter(joinPath(f.path, child.name), f.depth + 1, child.dev, child.ino);
  }
  return data;
}

DirectoryTree::~DirectoryTree() {
  stop();
}

void DirectoryTree::start(const std::string& root) {
  clear();
  root_ = root;
  stop_ = false;
  ready_ = false;
  found_ = 0;
  std::shared_ptr<DirSource> source = dirSource();
  thread_ = std::thread([this, source, root] {
    TreeData data = buildDirectoryTree(root, *source, stop_, found_);
    if (stop_.load()) return;
    data_ = std::move(data);
    finish();
    ready_.store(true, std::memory_order_release);
  });
}

void DirectoryTree::finish() {
  const auto& e = data_.entries;
  const int n = static_cast<int>(e.size());
  parent_.assign(n, -1);
  later_.assign(n, 0);
  std::vector<int> last;  // the latest entry of each depth on the way down
  for (int i = 0; i < n; ++i) {
    const int d = e[i].depth;
    if (static_cast<int>(last.size()) <= d) last.resize(d + 1, -1);
    parent_[i] = d > 0 ? last[d - 1] : -1;
    last[d] = i;
    last.resize(d + 1);
  }
  // A later sibling follows when the next entry at this depth or above is at this depth.
  std::vector<int> nextAtDepth;  // scanning backwards: the nearest later entry at each depth
  for (int i = n - 1; i >= 0; --i) {
    const int d = e[i].depth;
    int nearest = n;
    int nearestDepth = -1;
    for (int k = 0; k <= d && k < static_cast<int>(nextAtDepth.size()); ++k)
      if (nextAtDepth[k] >= 0 && nextAtDepth[k] < nearest) {
        nearest = nextAtDepth[k];
        nearestDepth = k;
      }
    later_[i] = nearestDepth == d;
    if (static_cast<int>(nextAtDepth.size()) <= d) nextAtDepth.resize(d + 1, -1);
    nextAtDepth[d] = i;
    // Entries deeper than this one can no longer be a later sibling of anything before it.
    nextAtDepth.resize(d + 1);
  }
}

void DirectoryTree::stop() {
  if (thread_.joinable()) {
    stop_ = true;
    thread_.join();
  }
  if (!ready()) {
    root_.clear();
    data_ = TreeData{};
    parent_.clear();
    later_.clear();
  }
}

void DirectoryTree::clear() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  stop_ = false;
  ready_ = false;
  found_ = 0;
  root_.clear();
  data_ = TreeData{};
  parent_.clear();
  later_.clear();
}

std::string DirectoryTree::fullPath(int index) const {
  if (!ready() || index < 0 || index >= static_cast<int>(data_.entries.size())) return root_;
  std::vector<int> chain;
  for (int i = index; i > 0; i = parent_[i]) chain.push_back(i);
  std::string p = data_.entries[0].name;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = joinPath(p, data_.entries[*it].name);
  return p;
}

int DirectoryTree::find(const std::string& path) const {
  if (!ready()) return -1;
  int loose = -1;
  for (int i = 0; i < static_cast<int>(data_.entries.size()); ++i) {
    const std::string p = fullPath(i);
    if (p == path) return i;
    if (loose < 0 && sameNoCase(p, path)) loose = i;
  }
  return loose;
}

int DirectoryTree::parentOf(int index) const {
  if (!ready() || index < 0 || index >= static_cast<int>(parent_.size())) return -1;
  return parent_[index];
}

bool DirectoryTree::hasLaterSibling(int index) const {
  if (!ready() || index < 0 || index >= static_cast<int>(later_.size())) return false;
  return later_[index] != 0;
}

}  // namespace nav
