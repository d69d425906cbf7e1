// The one connection to the remote side: a serial port COM1..COM8 or the network modem
// (port 9, the "pipe"). Opens, configures and closes it, drives DTR, break and flow control,
// reads the modem signals and sends bytes.
//
// XON/XOFF is done here rather than in the device: when it is on, XON and XOFF received on a
// serial port are taken out of the data and hold or release our transmission, so that the
// key loop and status line can see "held by XOFF" (QueryXoff) and the user can force it to
// resume (ResumeTransmit).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "comm/receive_source.h"
#include "platform/netmodem.h"
#include "platform/port_device.h"

namespace comm {

class ReceiveBuffer;

// Port numbers.
inline constexpr int kPortClosed = 0;
inline constexpr int kPortPipe = 9;

// Modem status byte of a connected and a disconnected pipe.
inline constexpr std::uint8_t kPipeConnected = 0xB1;
inline constexpr std::uint8_t kPipeDisconnected = 0x31;
// A serial device that cannot report its modem signals shows them all present (a direct line).
inline constexpr std::uint8_t kNoSignalsStatus = 0xB0;

inline constexpr std::uint8_t kXon = 0x11;
inline constexpr std::uint8_t kXoff = 0x13;

// What the remote side at a connection address is told of our terminal: the rows it can use
// (the terminal rows less the status line) and its type: TERM of an exec: program follows the
// emulation in force (dumb, ansi, vt102); a telnet server is told ANSI, as BBSes expect.
platform::NetModemOptions remoteTerminalOptions(const std::string& address);

class CommPort : public ReceiveSource {
 public:
  // Makes the device for a port: (port number 1..9, device name) -> device or nullptr.
  using DeviceFactory =
      std::function<std::shared_ptr<platform::PortDevice>(int port, const std::string& name)>;

  CommPort();
  ~CommPort() override;
  CommPort(const CommPort&) = delete;
  CommPort& operator=(const CommPort&) = delete;

  // Opens (or re-programs the already open) port with these line settings.
  void Open(int port, long speed, int parity, int dataBits, int stopBits);
  // Closes the port and puts its own settings back.
  void Close();
  int OpenPort() const override { return openPort_; }
  // Applies the flow control in force (RTS/CTS active) to the device.
  void SetFlowControl();
  // The CTS check: 1 when CTS shows within 300 ms (or the port has no CTS to check).
  int CheckCts();
  // The UART FIFO belongs to the operating system: never switchable here, 0.
  int EnableFifo();
  void RaiseDtr();
  void DropDtr();
  // Pipe: disconnect (the next Open reconnects), 1. Serial: DTR drop for 250 ms; 1 when the
  // carrier went away.
  int HangUp();
  // Break for 250 ms.
  void SendBreak();
  // CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80; pipe 0xB1/0x31; 0 with no port open.
  std::uint8_t ModemStatus();
  void SetXonXoff(int flag);
  int XonXoff() const { return xonXoff_; }
  // 1 when XON/XOFF is on and our transmission is held by an XOFF from the remote side.
  int QueryXoff();
  // Releases transmission as if XON had arrived.
  void ResumeTransmit();
  // Drops what waits in both directions, and everything in the receive buffer.
  void Flush();
  void FlushInput();
  void FlushOutput();

  void SendByte(std::uint8_t b);
  void SendByteRaw(std::uint8_t b);
  int SendBlock(const void* data, int n);
  void SendTyped(std::uint8_t b);
  // A typed character b that goes on the line as wire (the remote side's character set); the
  // local echo shows b.
  void SendTyped(std::uint8_t b, std::string_view wire);
  void SendCR() { SendByte(13); }

  // The state the rest of the program looks at.
  // A network connection (port 9 with an address); the built-in modem is not one: it is
  // driven as a serial modem (port 9 without an address).
  bool IsPipe() const { return isPipe_; }
  bool IsBuiltInModem() const { return builtInModem_; }
  bool PipeConnected() const { return pipeConnected_; }
  std::string DeviceName() const;
  // Why the last Open could not open its device: the port or address and the system's reason
  // ("Cannot open COM1 (/dev/ttyS0): Permission denied"); empty when it opened.
  std::string OpenError() const;
  // The open descriptor (for external protocol programs); -1 when none.
  int Handle() const;
  // Tells the remote side the size of its terminal (a pseudo-terminal's size, telnet's window
  // size); a serial line has no way to.
  void SetWindowSize(int cols, int rows);
  bool RtsCtsActive() const { return rtsCtsActive_; }
  void SetRtsCtsActive(bool on);
  bool XoffHeld() const { return xoffHeld_; }

  // Receive side, used by the ReceiveBuffer.
  long InputCount() override;
  long ReadInput(std::uint8_t* dst, std::size_t n) override;
  int PollHandle() const override { return Handle(); }
  // The network modem, and the built-in modem's connection, are streams.
  bool ReadPaced() const override { return openPort_ == kPortPipe; }
  std::uint64_t BytesSent() const override { return bytesSent_; }
  void ResetBytesSent() override { bytesSent_ = 0; }
  void SetStateListener(std::function<void()> listener) override;

  // The buffer that Flush and FlushInput empty.
  void AttachReceiveBuffer(ReceiveBuffer* buffer) { receiveBuffer_ = buffer; }
  // Local echo of typed bytes (the emulation's put-character operation).
  void SetLocalEcho(std::function<void(std::uint8_t)> echo);
  // Replaces how devices are made (tests).
  void SetDeviceFactory(DeviceFactory factory);

 private:
  std::shared_ptr<platform::PortDevice> device() const;
  bool serialOpen() const { return openPort_ != kPortClosed && !isPipe_; }
  bool heldByXoff() const { return xonXoff_ && txHeld_ && serialOpen(); }
  // Writes bytes, waiting while an XOFF holds transmission.
  void writeOut(const std::uint8_t* data, std::size_t n);
  void drainReceiveBuffer();
  void notifyState();

  mutable std::mutex mutex_;  // device_, deviceName_, hooks
  std::shared_ptr<platform::PortDevice> device_;
  std::string deviceName_;
  std::string openError_;
  DeviceFactory factory_;
  std::function<void()> stateListener_;
  std::function<void(std::uint8_t)> localEcho_;
  ReceiveBuffer* receiveBuffer_ = nullptr;

  std::atomic<int> openPort_{kPortClosed};
  std::atomic<bool> isPipe_{false};
  std::atomic<bool> builtInModem_{false};
  std::atomic<bool> pipeConnected_{false};
  std::atomic<bool> rtsCtsActive_{true};
  std::atomic<bool> xonXoff_{false};
  std::atomic<bool> xoffHeld_{false};
  std::atomic<std::uint64_t> bytesSent_{0};

  // Transmission held by an XOFF from the line (released by XON or ResumeTransmit).
  std::mutex flowMutex_;
  std::atomic<bool> txHeld_{false};
};

}  // namespace comm
