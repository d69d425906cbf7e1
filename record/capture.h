// Capture and printer capture: the text the line recorder finishes goes, unchanged, to the
// capture file when capture is on and to the printer when printer capture is on. This module
// owns both outputs and their on/off state; the commands that switch them live above the session.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {
class Printer;
}

namespace record {

// Somewhere captured text can go: a file, the printer, or (in tests) a string.
class CaptureOutput {
 public:
  virtual ~CaptureOutput() = default;
  // Takes text as it is; errors are not examined.
  virtual void write(std::string_view text) = 0;
  // Ends the output (closes the file or the print job).
  virtual void close() = 0;
};

// A capture file opened with the C library mode given ("a+", "a", "w").
class FileOutput : public CaptureOutput {
 public:
  // Opens path; nullptr when it cannot be opened.
  static std::unique_ptr<FileOutput> open(const std::string& path, const char* mode);
  explicit FileOutput(std::FILE* f) : file_(f) {}
  ~FileOutput() override { close(); }
  void write(std::string_view text) override;
  void close() override;

 private:
  std::FILE* file_;
};

// The printer of the platform layer.
class PrinterOutput : public CaptureOutput {
 public:
  // Opens the printer; nullptr when it cannot be opened.
  static std::unique_ptr<PrinterOutput> open();
  explicit PrinterOutput(std::unique_ptr<platform::Printer> p);
  ~PrinterOutput() override;
  void write(std::string_view text) override;
  void close() override;

 private:
  std::unique_ptr<platform::Printer> printer_;
};

// Text gathered in a string the caller owns (tests, and anything that wants a copy).
class StringOutput : public CaptureOutput {
 public:
  explicit StringOutput(std::string* into) : into_(into) {}
  void write(std::string_view text) override { into_->append(text); }
  void close() override {}

 private:
  std::string* into_;
};

class Capture {
 public:
  // Capture on to out (an output already in use is closed first); a null out turns it off.
  void startCapture(std::unique_ptr<CaptureOutput> out);
  // Closes the capture output; capture off.
  void stopCapture();
  // Printer capture on to out (the printer already in use is closed first).
  void startPrinter(std::unique_ptr<CaptureOutput> out);
  // Writes text to the printer (when printer capture is on), closes it; printer capture off.
  void stopPrinter(std::string_view lastWords = {});
  // Writes text straight to the printer when printer capture is on.
  void printerWrite(std::string_view text);

  bool captureOn() const;
  bool printerOn() const;

  // Writes text unchanged to the capture output and the printer that are on.
  void CaptureWrite(std::string_view text);

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<CaptureOutput> capture_;
  std::unique_ptr<CaptureOutput> printer_;
};

// The one capture state of the program.
Capture& capture();

// capture().CaptureWrite(text).
void CaptureWrite(std::string_view text);

}  // namespace record
