// The printer. The program prints by handing bytes to a command: the one in the environment
// variable QX_PRINTER (a shell command line) when it is set, else lpr. When neither can be
// found the printer cannot be opened.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// An open printer: bytes written go to the print command's standard input.
class Printer {
 public:
  virtual ~Printer() = default;
  // Hands bytes to the printer; false once it no longer takes them.
  virtual bool write(std::string_view bytes) = 0;
  // Ends the print job: the command sees the end of its input and is waited for.
  virtual void close() = 0;
};

// The command line that prints: QX_PRINTER, or "lpr"; empty when the program it names is not
// found (an absolute or relative path must be executable, a bare name must be on PATH).
std::string printerCommand();

// Opens the printer, or gives nullptr when it cannot be opened.
std::unique_ptr<Printer> openPrinter();

}  // namespace platform
