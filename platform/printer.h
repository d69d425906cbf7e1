// The printer. The program prints by handing bytes to a command: the one in the environment
// variable QX_PRINTER (a shell command line) when it is set, else lpr. When neither can be
// found the printer cannot be opened.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// An open printer: bytes written go to the print command's standard input.
class Printer {
 public:
  // What a write that must not wait did.
  enum class Offer { Taken, Full, Gone };

  virtual ~Printer() = default;
  // Hands bytes to the printer; false once it no longer takes them.
  virtual bool write(std::string_view bytes) = 0;
  // Ends the print job: the command sees the end of its input and is waited for.
  virtual void close() = 0;

  // Hands over what the printer takes now without waiting: taken says how many bytes went
  // (Taken: at least one, or none were offered), Full when it takes none at the moment, Gone
  // once it takes no more. A printer in memory takes everything.
  virtual Offer offer(std::string_view bytes, std::size_t& taken) {
    taken = bytes.size();
    return write(bytes) ? Offer::Taken : Offer::Gone;
  }
  // Ends the input without waiting; true once the print command has ended.
  virtual bool finished() {
    close();
    return true;
  }
  // Stops the print command: asked to end, or killed when hard.
  virtual void stop(bool hard) { (void)hard; }
};

// The command line that prints: QX_PRINTER, or "lpr"; empty when the program it names is not
// found (an absolute or relative path must be executable, a bare name must be on PATH).
std::string printerCommand();

// Opens the printer, or gives nullptr when it cannot be opened.
std::unique_ptr<Printer> openPrinter();

}  // namespace platform
