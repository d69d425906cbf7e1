/*
 * Opens a port device through a replaceable factory and holds it as a shared pointer under mutex_,
 * so other threads take a copy through device() and keep using it while Close or HangUp swap it
 * out. By default the pipe port with no address gets the built-in modem, the pipe port with an
 * address gets a network or exec connection, and every other port gets a serial device. Open
 * reopens only when the port, address, kind or connection has changed, then applies line settings,
 * DTR and flow control. When XON/XOFF is on, reads on serial ports strip those bytes and set the
 * hold that SendByte and SendTyped obey, while block sends ignore it.
 */
#include "comm/comm_port.h"

#include <cstring>
#include <iterator>

#include "comm/hayes_modem.h"
#include "comm/receive_buffer.h"
#include "config/config_record.h"
#include "platform/clock.h"
#include "platform/netmodem.h"
#include "platform/serial.h"

namespace comm {

namespace {

// The pipeName setting as a string (the field need not hold a NUL).
std::string pipeNameSetting() {
  // The field may fill its array with no terminating NUL, so strnlen bounds the read to the array
  // size.
  const char* p = config::cfg.port.pipeName;
  return std::string(p, strnlen(p, sizeof config::cfg.port.pipeName));
}

// Why the last device could not be opened (set by openDevice on the opening thread).
thread_local std::string openFailure;

// On failure this leaves its message in openFailure, which Open clears before calling the factory
// and reads afterwards. A factory that sets nothing yields the plain "Cannot open" message.
std::shared_ptr<platform::PortDevice> openDevice(int port, const std::string& name) {
  if (port == kPortPipe && name.empty()) return makeBuiltInModem();
  std::string error;
  std::shared_ptr<platform::PortDevice> dev;
  if (port == kPortPipe) {
    dev = platform::openNetModem(name, remoteTerminalOptions(name), &error);
    if (!dev) openFailure = "Cannot connect to " + name + ": " + error;
  } else {
    const std::string path = platform::serialDevicePath(port);
    dev = platform::openSerial(path, &error);
    // Drops a leading "open: " from the error, so the message reads "Cannot open COM3 (path):
    // reason".
    if (error.rfind("open: ", 0) == 0) error.erase(0, 6);
    if (!dev) openFailure = "Cannot open COM" + std::to_string(port) + " (" + path + "): " + error;
  }
  return dev;
}

}  // namespace

// For example, emulation 3 with an "exec:" address gives "VT102", and other addresses get no
// terminal type. With 25 screen rows and a status line, rows becomes 24; results outside 1 to 199
// keep the default.
platform::NetModemOptions remoteTerminalOptions(const std::string& address) {
  // The terminal type each emulation answers to, by emulation number.
  static const char* const kTermTypes[] = {"DUMB", "ANSI", "ANSI", "VT102", "ANSI"};
  const auto& cfg = config::cfg;
  platform::NetModemOptions o;
  int emulation = cfg.files.emulation;
  if (address.rfind("exec:", 0) == 0 && emulation >= 0 &&
      emulation < static_cast<int>(std::size(kTermTypes)))
    o.termType = kTermTypes[emulation];
  int rows = cfg.screen.terminalRows - (cfg.screen.statusLine ? 1 : 0);
  if (rows > 0 && rows < 200) o.rows = rows;
  return o;
}

// SetDeviceFactory falls back to openDevice when it is given an empty factory.
CommPort::CommPort() : factory_(openDevice) {}

CommPort::~CommPort() {
  Close();
}

void CommPort::Open(int port, long speed, int parity, int dataBits, int stopBits) {
  std::string pipeName = pipeNameSetting();
  // Port 9 without an address is the built-in modem, which behaves as a serial modem does:
  // it stays open through calls, and carrier is its connection.
  const bool builtIn = port == kPortPipe && pipeName.empty();
  // If the pipe port is still on the same address and connected, nothing is reopened and only the
  // line settings below are applied again. The built-in modem is reopened only when it has no
  // device, because its carrier stands for the call, not its connection.
  bool reopen = port != openPort_;
  if (!reopen && port == kPortPipe) {
    auto dev = device();
    bool connected = pipeConnected_ && dev && dev->connected();
    reopen = DeviceName() != pipeName || builtIn != builtInModem_ || (builtIn ? !dev : !connected);
  }
  if (reopen) {
    if (openPort_ != kPortClosed) Close();
    std::string name = port == kPortPipe ? pipeName : "COM" + std::to_string(port);
    isPipe_ = port == kPortPipe && !builtIn;
    builtInModem_ = builtIn;
    pipeConnected_ = false;
    std::shared_ptr<platform::PortDevice> dev;
    // The factory is copied under the lock and called outside it, so a slow connect does not block
    // callers of device() or DeviceName().
    DeviceFactory factory;
    {
      std::lock_guard<std::mutex> g(mutex_);
      deviceName_ = name;
      factory = factory_;
    }
    openFailure.clear();
    // A port number outside 1 to kPortPipe gets no device and no error text, and the port stays
    // closed.
    if (port >= 1 && port <= kPortPipe) {
      dev = factory(port, name);
    }
    {
      std::lock_guard<std::mutex> g(mutex_);
      openError_.clear();
      if (!dev && port >= 1 && port <= kPortPipe)
        openError_ = openFailure.empty() ? "Cannot open " + name : openFailure;
    }
    {
      std::lock_guard<std::mutex> g(mutex_);
      device_ = dev;
    }
    // After a failed open, later calls see the port as closed.
    openPort_ = dev ? port : kPortClosed;
    pipeConnected_ = dev && isPipe_;
    notifyState();
  }
  if (!serialOpen()) return;
  if (auto dev = device()) dev->setLine({speed, parity, dataBits, stopBits});
  RaiseDtr();
  rtsCtsActive_ = config::cfg.port.rtsCts != 0;
  SetFlowControl();
  CheckCts();
  EnableFifo();
}

void CommPort::Close() {
  std::shared_ptr<platform::PortDevice> dev;
  {
    std::lock_guard<std::mutex> g(mutex_);
    // The device leaves the member under the lock and is shut down outside it. Threads that
    // already took a copy through device() keep a live object.
    dev = std::move(device_);
    device_.reset();
  }
  if (dev) dev->shutdown();
  openPort_ = kPortClosed;
  pipeConnected_ = false;
  builtInModem_ = false;
  // Clears any XOFF hold, so the next open starts transmitting freely.
  ResumeTransmit();
  notifyState();
}

void CommPort::SetFlowControl() {
  if (!serialOpen()) return;
  if (auto dev = device()) dev->setRtsCts(rtsCtsActive_);
}

// Pipes always report 1. A serial port turns RTS/CTS on as configured and checks for CTS after 50
// ms, then after another 250 ms. If CTS never appears, it turns RTS/CTS off and returns 0.
int CommPort::CheckCts() {
  if (openPort_ == kPortClosed) return 0;
  if (isPipe_) return 1;
  rtsCtsActive_ = config::cfg.port.rtsCts != 0;
  SetFlowControl();
  platform::sleepMs(50);
  if (ModemStatus() & platform::kSignalCts) return 1;
  platform::sleepMs(250);
  if (ModemStatus() & platform::kSignalCts) return 1;
  rtsCtsActive_ = false;
  SetFlowControl();
  return 0;
}

int CommPort::EnableFifo() {
  return 0;
}

void CommPort::RaiseDtr() {
  if (!serialOpen()) return;
  if (auto dev = device()) dev->setDtr(true);
}

void CommPort::DropDtr() {
  if (!serialOpen()) return;
  if (auto dev = device()) dev->setDtr(false);
}

// A pipe is dropped outright and the call returns 1. A serial line drops DTR for 250 ms and
// returns 1 only if DCD has gone.
int CommPort::HangUp() {
  if (isPipe_ && openPort_ == kPortPipe) {
    pipeConnected_ = false;
    std::shared_ptr<platform::PortDevice> dev;
    {
      std::lock_guard<std::mutex> g(mutex_);
      dev = std::move(device_);
      device_.reset();
    }
    if (dev) dev->shutdown();
    notifyState();
    return 1;
  }
  DropDtr();
  platform::sleepMs(250);
  RaiseDtr();
  return (ModemStatus() & platform::kSignalDcd) ? 0 : 1;
}

void CommPort::SendBreak() {
  if (!serialOpen()) return;
  auto dev = device();
  if (!dev) return;
  dev->setBreak(true);
  platform::sleepMs(250);
  dev->setBreak(false);
}

std::uint8_t CommPort::ModemStatus() {
  if (openPort_ == kPortClosed) return 0;
  auto dev = device();
  if (isPipe_) {
    // Once a lost connection is seen, the status stays disconnected until the next Open sets
    // pipeConnected_ again.
    if (pipeConnected_ && (!dev || !dev->connected())) pipeConnected_ = false;
    return pipeConnected_ ? kPipeConnected : kPipeDisconnected;
  }
  if (!dev) return 0;
  int s = dev->modemSignals();
  // A negative signal reading, meaning the device cannot report signals, maps to kNoSignalsStatus.
  return s < 0 ? kNoSignalsStatus : static_cast<std::uint8_t>(s);
}

void CommPort::SetXonXoff(int flag) {
  xonXoff_ = flag != 0;
  if (!xonXoff_) ResumeTransmit();
  SetFlowControl();
}

int CommPort::QueryXoff() {
  bool held = serialOpen() && txHeld_;
  xoffHeld_ = held;
  return held ? 1 : 0;
}

void CommPort::ResumeTransmit() {
  std::lock_guard<std::mutex> g(flowMutex_);
  xoffHeld_ = false;
  txHeld_ = false;
}

void CommPort::Flush() {
  if (auto dev = device()) {
    dev->flushOutput();
    dev->flushInput();
  }
  drainReceiveBuffer();
}

void CommPort::FlushInput() {
  if (auto dev = device()) dev->flushInput();
  drainReceiveBuffer();
}

void CommPort::FlushOutput() {
  if (auto dev = device()) dev->flushOutput();
}

void CommPort::SendByte(std::uint8_t b) {
  if (heldByXoff()) {
    xoffHeld_ = true;  // dropped, not queued
    return;
  }
  writeOut(&b, 1);
}

void CommPort::SendByteRaw(std::uint8_t b) {
  writeOut(&b, 1);
}

int CommPort::SendBlock(const void* data, int n) {
  if (n <= 0) return 0;
  writeOut(static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(n));
  return n;
}

void CommPort::SendTyped(std::uint8_t b) {
  SendTyped(b, std::string_view(reinterpret_cast<const char*>(&b), 1));
}

void CommPort::SendTyped(std::uint8_t b, std::string_view wire) {
  if (heldByXoff()) {
    xoffHeld_ = true;
    return;
  }
  // The echo callback is copied under the lock and called outside it. A CR is echoed with an LF
  // after it when lineFeeds is set.
  if (config::cfg.files.echo) {
    std::function<void(std::uint8_t)> echo;
    {
      std::lock_guard<std::mutex> g(mutex_);
      echo = localEcho_;
    }
    if (echo) {
      echo(b);
      if (b == 13 && config::cfg.files.lineFeeds) echo(10);
    }
  }
  // The byte b is what gets echoed, while wire is what goes out, and the two can differ.
  writeOut(reinterpret_cast<const std::uint8_t*>(wire.data()), wire.size());
}

std::string CommPort::DeviceName() const {
  std::lock_guard<std::mutex> g(mutex_);
  return deviceName_;
}

std::string CommPort::OpenError() const {
  std::lock_guard<std::mutex> g(mutex_);
  return openError_;
}

void CommPort::SetWindowSize(int cols, int rows) {
  if (auto dev = device()) dev->setWindowSize(cols, rows);
}

int CommPort::Handle() const {
  auto dev = device();
  return dev ? dev->pollHandle() : -1;
}

void CommPort::SetRtsCtsActive(bool on) {
  rtsCtsActive_ = on;
  SetFlowControl();
}

long CommPort::InputCount() {
  auto dev = device();
  if (!dev) return 0;
  long n = dev->available();
  // A negative count means the connection failed. For pipes this marks the port disconnected, and
  // the caller sees 0.
  if (n < 0) {
    if (isPipe_) pipeConnected_ = false;
    return 0;
  }
  return n;
}

long CommPort::ReadInput(std::uint8_t* dst, std::size_t n) {
  auto dev = device();
  if (!dev) return 0;
  long r = dev->read(dst, n);
  if (r < 0) {
    if (isPipe_) pipeConnected_ = false;
    return 0;
  }
  // Filters in place. For example, a read of 'A', XOFF, 'B' leaves "AB", sets r to 2 and holds
  // transmission.
  if (xonXoff_ && !isPipe_) {
    // The remote side's flow control: XOFF holds our transmission, XON releases it; neither
    // is data.
    long kept = 0;
    for (long i = 0; i < r; ++i) {
      std::uint8_t b = dst[i];
      if (b == kXoff) {
        std::lock_guard<std::mutex> g(flowMutex_);
        txHeld_ = true;
      } else if (b == kXon) {
        ResumeTransmit();
      } else {
        dst[kept++] = b;
      }
    }
    r = kept;
  }
  return r;
}

void CommPort::SetStateListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> g(mutex_);
  stateListener_ = std::move(listener);
}

void CommPort::SetLocalEcho(std::function<void(std::uint8_t)> echo) {
  std::lock_guard<std::mutex> g(mutex_);
  localEcho_ = std::move(echo);
}

void CommPort::SetDeviceFactory(DeviceFactory factory) {
  std::lock_guard<std::mutex> g(mutex_);
  factory_ = factory ? std::move(factory) : DeviceFactory(openDevice);
}

std::shared_ptr<platform::PortDevice> CommPort::device() const {
  std::lock_guard<std::mutex> g(mutex_);
  return device_;
}

void CommPort::writeOut(const std::uint8_t* data, std::size_t n) {
  // Counts bytes even when no device is open.
  bytesSent_ += n;
  auto dev = device();
  if (!dev) return;
  // Raw sends (the transfer engines) go out whatever XOFF says; only SendByte and SendTyped
  // are held by it.
  dev->write(data, n);
}

void CommPort::drainReceiveBuffer() {
  if (!receiveBuffer_) return;
  std::uint8_t scratch[4096];
  while (receiveBuffer_->CountPolled() > 0) receiveBuffer_->Read(scratch, sizeof scratch);
}

void CommPort::notifyState() {
  std::function<void()> listener;
  {
    std::lock_guard<std::mutex> g(mutex_);
    listener = stateListener_;
  }
  // The listener runs outside the lock, so it may call back into this port.
  if (listener) listener();
}

}  // namespace comm
