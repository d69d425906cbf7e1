/*
 * Records a session as a REXX script. start writes a header whose SetQX lines come from the
 * current configuration. While recording, the newest 21 received bytes are kept until the user
 * types; each typed line, ended by Enter or by reaching 255 characters, is then written as a
 * FindQX for that received text, a DelayQX and a SendQX of the typed text. Received bytes come in
 * through receiveStep and receivePlain, keys through keyArriving as they arrive and through typed
 * afterwards. State sits behind mutex_, with recording_ read before locking as a quick check, and
 * stop appends Exit and closes the file.
 */
#include "script/learn.h"

#include "config/config.h"
#include "script/host.h"

namespace script {

namespace {

constexpr std::size_t kReceivedKept = 21;
constexpr std::size_t kTypedLimit = 255;

}  // namespace

// Control bytes become a caret and the byte plus 64 within 7 bits, so CR (13) gives "^M" and DEL
// (127) gives "^?". Carets are doubled in received text and quadrupled in typed text, and quotes
// are doubled for the REXX string literal.
std::string encodeLearned(std::string_view text, bool typed) {
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c == 127) {
      out.push_back('^');
      out.push_back(static_cast<char>((c + 64) & 0x7F));
    } else if (c == '^') {
      out.append(typed ? "^^^^" : "^^");
    } else if (c == '"') {
      out.append("\"\"");
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

Learner& learner() {
  static Learner l;
  return l;
}

Learner::~Learner() {
  // A file still open at the end of the run is left without its Exit.
  if (file_ != nullptr) std::fclose(file_);
}

bool Learner::start(const std::string& name) {
  // "w+" truncates an existing file of that name.
  std::FILE* f = std::fopen(resolveScriptPath(name).c_str(), "w+");
  if (f == nullptr) return false;
  const auto& files = config::cfg.files;
  std::fprintf(f, "/* Quixmere Learned REXX Script File */\n\n");
  std::fprintf(f, "/* Turn REXX debug tracing off */Trace(Off);/* Set timeout */\n");
  std::fprintf(f, "SetQX(TimeOut,60);\n\n");
  std::fprintf(f, "/* Set inter-character pacing to 40ms */\nSetQX(Pacing,40);\n\n");
  std::fprintf(f, "/* Set emulation and toggles */\n");
  std::fprintf(f, "SetQX(Emulation,%d);\n", static_cast<int>(files.emulation));
  std::fprintf(f, "SetQX(Echo,%d);\n", static_cast<int>(files.echo));
  std::fprintf(f, "SetQX(Linefeeds,%d);\n", static_cast<int>(files.lineFeeds));
  std::fprintf(f, "SetQX(XonXoff,%d);\n", static_cast<int>(files.xonXoff));
  std::fprintf(f, "SetQX(BSIsDel,%d);\n\n", static_cast<int>(files.bsIsDel));
  std::fprintf(f, "/* Start Script Session */\n");
  std::fflush(f);
  // The header is written before the lock is taken; only the swap is locked, and a file already
  // open is closed without its Exit.
  std::lock_guard g(mutex_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = f;
  recording_ = true;
  received_.clear();
  typedLine_.clear();
  found_.clear();
  typingStarted_ = false;
  lineComplete_ = false;
  return true;
}

void Learner::stop() {
  std::lock_guard g(mutex_);
  if (file_ == nullptr) return;
  std::fputs("    Exit\n", file_);
  std::fclose(file_);
  file_ = nullptr;
  recording_ = false;
}

bool Learner::on() const {
  std::lock_guard g(mutex_);
  return file_ != nullptr;
}

void Learner::receiveStep(std::uint8_t c) {
  if (!recording_) return;  // every received byte passes here: no lock while idle
  std::lock_guard g(mutex_);
  // Zero bytes are skipped; once typing has started, received bytes are not kept until the block
  // is written.
  if (file_ == nullptr || typingStarted_ || c == 0) return;
  // Only the newest 21 bytes stay, so after 30 bytes arrive, bytes 10 to 30 remain.
  if (received_.size() >= kReceivedKept) received_.pop_front();
  received_.push_back(static_cast<char>(c));
}

void Learner::receivePlain(const std::uint8_t* bytes, std::size_t n) {
  if (!recording_) return;
  std::lock_guard g(mutex_);
  if (file_ == nullptr || typingStarted_) return;
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes[i] == 0) continue;
    if (received_.size() >= kReceivedKept) received_.pop_front();
    received_.push_back(static_cast<char>(bytes[i]));
  }
}

void Learner::keyArriving(ui::KeyCode key) {
  std::lock_guard g(mutex_);
  // Only keys with a character mark typing as started.
  if (file_ != nullptr && (key & 0xFF) != 0) typingStarted_ = true;
}

void Learner::typed(ui::KeyCode key) {
  std::lock_guard g(mutex_);
  if (file_ == nullptr) return;
  auto ch = static_cast<char>(key & 0xFF);
  if (ch != 0) {
    // The carriage return is kept in typedLine_, so the SendQX line ends with "^M".
    typedLine_.push_back(ch);
    typingStarted_ = true;
  }
  // Enter moves what was received before typing into found_ for this block's FindQX.
  if (ch == '\r') {
    lineComplete_ = true;
    found_.assign(received_.begin(), received_.end());
    received_.clear();
  }
  // A line that reaches the limit without Enter is recorded as it stands.
  if (!lineComplete_ && typedLine_.size() >= kTypedLimit) {
    found_.assign(received_.begin(), received_.end());
    received_.clear();
    lineComplete_ = true;
  }
  if (lineComplete_) writeBlock();
}

// Callers hold mutex_. The FindQX line is left out when nothing was received, and the fields are
// reset so the next line starts a fresh block.
void Learner::writeBlock() {
  if (!found_.empty())
    std::fprintf(file_, "    ret=FindQX(\"%s\");\n", encodeLearned(found_, false).c_str());
  std::fprintf(file_, "    DelayQX(100);\n");
  std::fprintf(file_, "    SendQX(\"%s\");\n\n", encodeLearned(typedLine_, true).c_str());
  std::fflush(file_);
  typedLine_.clear();
  found_.clear();
  typingStarted_ = false;
  lineComplete_ = false;
}

}  // namespace script
