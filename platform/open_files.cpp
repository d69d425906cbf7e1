#include "platform/open_files.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace platform {

namespace {

std::mutex gMutex;
std::vector<std::FILE*>& tracked() {
  static std::vector<std::FILE*> files;
  return files;
}

}  // namespace

void trackOpenFile(std::FILE* f) {
  if (!f) return;
  std::lock_guard g(gMutex);
  tracked().push_back(f);
}

void untrackOpenFile(std::FILE* f) {
  std::lock_guard g(gMutex);
  auto& files = tracked();
  files.erase(std::remove(files.begin(), files.end(), f), files.end());
}

void flushOpenFiles() {
  // Held while flushing: a file cannot be closed under us (closing untracks it first).
  std::lock_guard g(gMutex);
  for (std::FILE* f : tracked()) std::fflush(f);
}

}  // namespace platform
