/*
 * Decides where received files land and moves them there. isOwnFileName compares the upper-cased
 * last part of a name with fixed names, script and definition extensions, and a list that
 * setConfiguredOwnNames replaces under gOwnMutex. landingName uses that check and an lstat
 * existence test, and asks a RenameRule for candidates until one is free, passes isSafeLocalName
 * and is not qx's own. createLanded and moveLanded claim the chosen name without replacing
 * anything. landStagedFiles walks a folder from makeStagingFolder, lands each regular file and
 * deletes everything else.
 */
#include "xfer/landing.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>

#include "xfer/zmodem_names.h"

namespace xfer {

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string lastPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool endsWith(const std::string& s, const char* tail) {
  const std::string t = tail;
  // The strict comparison means a name that is only the tail, such as ".CMD", is not matched,
  // while "A.CMD" is.
  return s.size() > t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

std::mutex gOwnMutex;
// A function-local static, read and replaced only while gOwnMutex is held.
std::vector<std::string>& configuredNames() {
  static std::vector<std::string> names;
  return names;
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// lstat, not stat, so a dangling link or any other entry still counts as taking the name.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

bool isOwnFileName(const std::string& name) {
  // Comparison is on the upper-cased last part, so "dl/qx.cfg" matches "QX.CFG".
  const std::string n = upper(lastPart(name));
  if (n.empty()) return false;
  static const char* const kFixed[] = {"QX.CFG",     "QX.MAC",      "QX.MHF", "KEYLIST",
                                       "QX.XLT",     "QX.MDM",      "QX.DEF", "VT102.EMU",
                                       "QMODEM.PRE", "SEAMLESS.CFG"};
  for (const char* f : kFixed)
    if (n == f) return true;
  // Definition files and scripts, whatever their name.
  for (const char* ext : {".EXT", ".CMD", ".REX", ".REXX"})
    if (endsWith(n, ext)) return true;
  std::lock_guard<std::mutex> lock(gOwnMutex);
  for (const std::string& c : configuredNames())
    if (n == c) return true;
  return false;
}

void setConfiguredOwnNames(const std::vector<std::string>& names) {
  std::lock_guard<std::mutex> lock(gOwnMutex);
  auto& list = configuredNames();
  list.clear();
  for (const std::string& name : names) {
    const std::string n = upper(lastPart(name));
    if (!n.empty()) list.push_back(n);
  }
}

RenameRule patternRule(const std::string& pattern) {
  return [pattern](const std::string& name, int& n) {
    // An empty pattern falls back to the Zmodem default "%f.%1e%n".
    return renameCandidate(pattern.empty() ? "%f.%1e%n" : pattern, name, n);
  };
}

RenameRule lastDigitRule() {
  return [](const std::string& name, int& n) {
    // n runs from 1: '0' first, the last character repeated once the ten are used.
    std::string candidate = name;
    if (candidate.empty()) return candidate;
    // Example for "FILE.ZIP": n=1 gives "FILE.ZI0" and n=10 gives "FILE.ZI9". n then stays at 11,
    // so "FILE.ZI9" repeats, and that repeat ends landingName's search.
    const int digit = std::min(n, 10) - 1;
    candidate.back() = static_cast<char>('0' + digit);
    if (n < 11) ++n;
    return candidate;
  };
}

Landing landingName(const std::string& dir, const std::string& name, const RenameRule& rule) {
  Landing l;
  l.ownName = isOwnFileName(name);
  l.taken = exists(join(dir, name));
  if (!l.renamed()) {
    l.name = name;
    return l;
  }
  // The search ends with l.name empty when the rule repeats a candidate or gives a name that fails
  // isSafeLocalName. Candidates that are taken or are qx's own only move the rule on.
  int n = 1;
  std::string previous;
  for (;;) {
    const std::string candidate = rule(name, n);
    if (candidate == previous || !isSafeLocalName(candidate)) return l;
    previous = candidate;
    if (isOwnFileName(candidate) || exists(join(dir, candidate))) continue;
    l.name = candidate;
    return l;
  }
}

int createLanded(const std::string& dir, const std::string& name) {
  // O_EXCL with O_NOFOLLOW makes the open fail if anything, even a link, already has the name.
  return ::open(join(dir, name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

bool moveLanded(const std::string& from, const std::string& dir, const std::string& name) {
  const std::string to = join(dir, name);
  // RENAME_NOREPLACE fails with EEXIST if the target exists. Only EINVAL or ENOSYS, meaning the
  // flag is unsupported, lead to the link fallback.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename: a new link fails when the name exists.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

std::string makeStagingFolder(const std::string& dir) {
  // mkdtemp fills in the XXXXXX in place and creates the folder with mode 0700.
  std::string pattern = join(dir, ".qx-receiving.XXXXXX");
  if (!::mkdtemp(pattern.data())) return {};
  return pattern;
}

namespace {

// Walks folder (never through a link): regular files are landed, everything else removed.
void landFolder(const std::string& folder, const std::string& dir, const RenameRule& rule,
                std::vector<LandedFile>& out) {
  DIR* d = ::opendir(folder.c_str());
  if (d) {
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    // Sorting makes the landing order, and so which file gets which renamed candidate, independent
    // of readdir order.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      const std::string path = folder + "/" + n;
      struct stat st;
      // lstat sees links as links, so they fall through to unlink and are never followed.
      if (::lstat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        landFolder(path, dir, rule, out);
        continue;
      }
      if (S_ISREG(st.st_mode)) {
        LandedFile f;
        f.received = printableName(n);
        const std::string clean = cleanIncomingName(n);
        if (!clean.empty()) {
          // A name taken between the choice and the move is chosen again.
          for (int tries = 0; tries < 3 && f.landedAs.empty(); ++tries) {
            const Landing l = landingName(dir, clean, rule);
            // With no free name the file stays unlanded and is unlinked below.
            if (l.name.empty()) break;
            if (moveLanded(path, dir, l.name)) f.landedAs = l.name;
          }
        }
        // Recorded even when landedAs is empty, so the caller can report files that could not
        // land.
        out.push_back(f);
      }
      ::unlink(path.c_str());
    }
  }
  ::rmdir(folder.c_str());
}

}  // namespace

std::vector<LandedFile> landStagedFiles(const std::string& staging, const std::string& dir,
                                        const std::string& renamePattern) {
  std::vector<LandedFile> out;
  landFolder(staging, dir, patternRule(renamePattern), out);
  return out;
}

}  // namespace xfer
