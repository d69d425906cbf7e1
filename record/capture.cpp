/*
 * Implements the capture outputs and the one Capture state. FileOutput writes to a C stdio file
 * and flushes after each write, PrinterOutput passes text to the platform printer, and
 * StringOutput (in the header) appends to a caller's string. Capture holds at most one capture
 * output and one printer output, both guarded by one mutex; starting either closes the one it
 * replaces. CaptureWrite gives each text to the capture output first, then to the printer.
 * capture() builds its static state on first use.
 */
#include "record/capture.h"

#include "platform/printer.h"

namespace record {

std::unique_ptr<FileOutput> FileOutput::open(const std::string& path, const char* mode) {
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (!f) return nullptr;
  return std::make_unique<FileOutput>(f);
}

// The flush after every write puts captured text in the file at once; empty text and a closed file
// write nothing.
void FileOutput::write(std::string_view text) {
  if (file_ && !text.empty()) {
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
  }
}

void FileOutput::close() {
  if (file_) std::fclose(file_);
  // Nulling file_ makes a second close, such as the destructor's after Capture has closed the
  // output, do nothing.
  file_ = nullptr;
}

std::unique_ptr<PrinterOutput> PrinterOutput::open() {
  auto p = platform::openPrinter();
  if (!p) return nullptr;
  return std::make_unique<PrinterOutput>(std::move(p));
}

PrinterOutput::PrinterOutput(std::unique_ptr<platform::Printer> p) : printer_(std::move(p)) {}

PrinterOutput::~PrinterOutput() {
  close();
}

void PrinterOutput::write(std::string_view text) {
  if (printer_) printer_->write(text);
}

void PrinterOutput::close() {
  if (printer_) printer_->close();
  printer_.reset();
}

void Capture::startCapture(std::unique_ptr<CaptureOutput> out) {
  std::lock_guard g(mutex_);
  if (capture_) capture_->close();
  capture_ = std::move(out);
}

// A null output passed to startCapture closes the old one under the lock and leaves capture off.
void Capture::stopCapture() {
  startCapture(nullptr);
}

void Capture::startPrinter(std::unique_ptr<CaptureOutput> out) {
  std::lock_guard g(mutex_);
  if (printer_) printer_->close();
  printer_ = std::move(out);
}

void Capture::stopPrinter(std::string_view lastWords) {
  std::lock_guard g(mutex_);
  if (!printer_) return;
  // lastWords are written before close, so they end up in the same print job.
  if (!lastWords.empty()) printer_->write(lastWords);
  printer_->close();
  printer_.reset();
}

void Capture::printerWrite(std::string_view text) {
  std::lock_guard g(mutex_);
  if (printer_) printer_->write(text);
}

bool Capture::captureOn() const {
  std::lock_guard g(mutex_);
  return capture_ != nullptr;
}

bool Capture::printerOn() const {
  std::lock_guard g(mutex_);
  return printer_ != nullptr;
}

void Capture::CaptureWrite(std::string_view text) {
  std::lock_guard g(mutex_);
  if (capture_) capture_->write(text);
  if (printer_) printer_->write(text);
}

Capture& capture() {
  static Capture state;
  return state;
}

void CaptureWrite(std::string_view text) {
  capture().CaptureWrite(text);
}

}  // namespace record
