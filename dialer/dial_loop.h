// The dial loop: dials the marked entries of the directory one after another with a pause
// between attempts, until a modem connects, the user stops it or no marked entry is left.
// Every wait goes through the program's clock, and the port, keyboard and screen are reached
// through DialIo, so that a test drives the loop with a scripted modem on a fake clock.
#pragma once

#include <cstdint>
#include <string>

#include "dialer/phone_book.h"
#include "ui/keyboard.h"

namespace comm {
class CommPort;
class ReceiveBuffer;
}  // namespace comm

namespace dialer {

// What the loop needs of the line, the keyboard, the screen and the rest of the program.
class DialIo {
 public:
  virtual ~DialIo() = default;
  // The port of the configuration, opened (or re-programmed) with these line settings.
  virtual void openPort(long speed, int parity, int dataBits, int stopBits) = 0;
  virtual void flush() = 0;
  virtual void setXonXoff(int on) = 0;
  virtual void sendByte(std::uint8_t b) = 0;
  // Bytes waiting at the port (looking at the device when none are held).
  virtual long waiting() = 0;
  // The next received byte; -1 when none.
  virtual int readByte() = 0;
  virtual ui::KeyCode peekKey() = 0;
  virtual ui::KeyCode readKey() = 0;

  // The screen: the dial status area, the list page with entry index highlighted, text at a
  // position of the status area, the help line; after a loop without a connection the phone
  // book screen drawn again.
  virtual void drawStatusArea() = 0;
  virtual void showEntry(int index) = 0;
  virtual void showAt(int col, int row, const std::string& text) = 0;
  virtual void helpLine(const std::string& text) = 0;
  virtual void redrawBook() = 0;

  // After connecting.
  virtual void selectEmulation(int number) = 0;
  virtual void selectProtocol(char hotkey) = 0;
  virtual void logUsage(const std::string& message) = 0;
  virtual void beep(int frequency) = 0;
  // Takes (true) or gives back (false) the attention of a user who is not looking.
  virtual void popUp(bool take) = 0;
  virtual void startLearning(const std::string& script) = 0;
};

// The loop on a real port and receive buffer, with the program's keyboard; the screen and the
// after-connect work do nothing unless a subclass says otherwise.
class PortDialIo : public DialIo {
 public:
  // port is opened as the configuration's port number.
  PortDialIo(comm::CommPort& port, comm::ReceiveBuffer& buffer) : port_(port), buffer_(buffer) {}
  void openPort(long speed, int parity, int dataBits, int stopBits) override;
  void flush() override;
  void setXonXoff(int on) override;
  void sendByte(std::uint8_t b) override;
  long waiting() override;
  int readByte() override;
  ui::KeyCode peekKey() override { return ui::PeekKey(); }
  ui::KeyCode readKey() override { return ui::ReadKey(); }
  void drawStatusArea() override {}
  void showEntry(int) override {}
  void showAt(int, int, const std::string&) override {}
  void helpLine(const std::string&) override {}
  void redrawBook() override {}
  void selectEmulation(int) override {}
  void selectProtocol(char) override {}
  void logUsage(const std::string&) override {}
  void beep(int) override {}
  void popUp(bool) override {}
  void startLearning(const std::string&) override {}

 private:
  comm::CommPort& port_;
  comm::ReceiveBuffer& buffer_;
};

// What a run of the loop leaves for the session.
struct DialResult {
  int connected = 0;          // 1 when a connection was made
  std::string connectScript;  // the script to run after the dialer closes
  std::string password;       // the text of the PASSWORD command
  bool passwordSet = false;
};

// Dials the marked entries of book from s on; p is the list's page size.
DialResult dialMarked(PhoneBook& book, int s, int p, DialIo& io);

// The dial status area's texts (exposed for tests).
std::string clockText(std::time_t t);

}  // namespace dialer
