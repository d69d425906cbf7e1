/*
 * Opens a serial device for exclusive use and wraps it as a PortDevice. openSerial first takes a
 * UUCP lock file whose name comes from serialLockPath, then opens the device and keeps its termios
 * so it can be put back later. The resulting SerialDevice does its reads, writes and modem-line
 * control straight on the descriptor. Its shutdown, run once, restores the saved termios and
 * removes the lock. After that, every operation does nothing or reports failure. setLine builds
 * the termios through applyLineSettings and uses setCustomSpeed only for rates that kSpeeds does
 * not list.
 */
#include "platform/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

// One row of the table that maps a numeric rate to its termios B-constant.
struct SpeedCode {
  long rate;
  speed_t code;
};

// applyLineSettings searches this table for an exact match, so a rate that is not listed (for
// example 250000) is not found here.
constexpr SpeedCode kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Returns the first of the two directories that exists. nullptr means no lock file is used at all.
const char* lockDirectory() {
  struct stat st;
  for (const char* dir : {"/run/lock", "/var/lock"}) {
    if (::stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) return dir;
  }
  return nullptr;
}

// Signal 0 only checks whether the process exists. EPERM means it exists but belongs to another
// user, so it still counts as alive. A pid of 0 (an unreadable lock) counts as dead.
bool processAlive(pid_t pid) {
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// The process named in a lock file (HDB text form, or the old 4-byte binary form); 0 when
// the file cannot be read or names nobody.
pid_t lockOwner(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[64] = {};
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  // Only a read of exactly 4 bytes is taken as the binary form. The text form written by takeLock
  // is 11 bytes ("%10d\n"), and strtol skips its leading padding spaces.
  if (n == 4) {
    std::int32_t binary;
    std::memcpy(&binary, buf, 4);
    return binary;
  }
  if (n <= 0) return 0;
  long v = std::strtol(buf, nullptr, 10);
  return v > 0 && v < INT_MAX ? static_cast<pid_t>(v) : 0;
}

// Takes the UUCP lock of a device. False when a live process other than us holds it. Where no
// lock can be written at all (no lock directory, no permission) the port is used unlocked and
// *held says so.
bool takeLock(const std::string& path, std::string* error, bool* held) {
  *held = false;
  // O_EXCL makes the create-or-fail atomic. The lock is retried up to three times because another
  // process may create it again between our unlink and our next open.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      char text[16];
      int len = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
      [[maybe_unused]] ssize_t w = ::write(fd, text, len);
      ::close(fd);
      *held = true;
      return true;
    }
    // Any failure other than an existing file, such as no permission, lets the port be used
    // unlocked, with *held left false.
    if (errno != EEXIST) return true;
    pid_t owner = lockOwner(path);
    // A lock that names our own pid is treated as stale and replaced rather than refused.
    if (owner != ::getpid() && processAlive(owner)) {
      if (error) *error = "locked by process " + std::to_string(owner);
      return false;
    }
    ::unlink(path.c_str());  // stale, or a leftover of our own
  }
  if (error) *error = "cannot take the lock " + path;
  return false;
}

class SerialDevice : public PortDevice {
 public:
  SerialDevice(int fd, std::string lockPath, const termios& saved)
      : fd_(fd), lockPath_(std::move(lockPath)), saved_(saved) {}

  ~SerialDevice() override {
    shutdown();
    ::close(fd_);
  }

  // Returns -1 after shutdown, so callers stop polling a device that is down.
  int pollHandle() const override { return down_ ? -1 : fd_; }

  long available() override {
    int n = 0;
    if (down_ || ::ioctl(fd_, FIONREAD, &n) != 0) return 0;
    return n;
  }

  long read(std::uint8_t* dst, std::size_t n) override {
    if (down_) return 0;
    // VMIN = VTIME = 0: a read never waits.
    ssize_t r;
    do {
      r = ::read(fd_, dst, n);
    } while (r < 0 && errno == EINTR);
    // A read error is reported as 0, the same as when no bytes are waiting.
    return r < 0 ? 0 : r;
  }

  // Returns n only when every byte went out. On EAGAIN it waits up to 100 ms for room. down_ is
  // checked on each pass, so a shutdown from another thread ends a blocked writer with -1.
  long write(const std::uint8_t* src, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
      if (down_) return -1;
      ssize_t r = ::write(fd_, src + done, n - done);
      if (r > 0) {
        done += static_cast<std::size_t>(r);
      } else if (r < 0 && errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 100);
      } else if (r < 0 && errno != EINTR) {
        return -1;
      }
    }
    return static_cast<long>(n);
  }

  bool connected() override { return !down_; }

  void shutdown() override {
    std::lock_guard<std::mutex> g(mutex_);
    // exchange makes the restore and unlink happen only once, even though the destructor calls
    // shutdown again.
    if (down_.exchange(true)) return;
    ::tcflush(fd_, TCOFLUSH);  // frees a writer blocked by flow control
    ::tcsetattr(fd_, TCSANOW, &saved_);
    if (!lockPath_.empty()) ::unlink(lockPath_.c_str());
  }

  void setLine(const LineSettings& s) override {
    std::lock_guard<std::mutex> g(mutex_);
    if (down_) return;
    termios t;
    if (::tcgetattr(fd_, &t) != 0) return;
    // applyLineSettings clears CRTSCTS and sets it again from rtsCts_, so a change of speed or
    // format keeps the flow-control choice made by setRtsCts.
    bool standard = applyLineSettings(t, s, rtsCts_);
    ::tcsetattr(fd_, TCSANOW, &t);
    if (!standard && s.speed > 0) setCustomSpeed(fd_, s.speed);
  }

  void setDtr(bool on) override {
    int bit = TIOCM_DTR;
    if (!down_) ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
  }

  void setRtsCts(bool on) override {
    std::lock_guard<std::mutex> g(mutex_);
    rtsCts_ = on;
    termios t;
    if (down_ || ::tcgetattr(fd_, &t) != 0) return;
    if (on) {
      t.c_cflag |= CRTSCTS;
    } else {
      t.c_cflag &= ~CRTSCTS;
    }
    ::tcsetattr(fd_, TCSANOW, &t);
  }

  void setBreak(bool on) override {
    if (!down_) ::ioctl(fd_, on ? TIOCSBRK : TIOCCBRK);
  }

  // Translates the kernel's modem bits into the kSignal bits. Returns -1 when TIOCMGET fails, for
  // example on a pseudo-terminal slave.
  int modemSignals() override {
    int bits = 0;
    if (down_ || ::ioctl(fd_, TIOCMGET, &bits) != 0) return -1;
    int s = 0;
    if (bits & TIOCM_CTS) s |= kSignalCts;
    if (bits & TIOCM_DSR) s |= kSignalDsr;
    if (bits & TIOCM_RI) s |= kSignalRi;
    if (bits & TIOCM_CD) s |= kSignalDcd;
    return s;
  }

  void flushInput() override {
    if (!down_) ::tcflush(fd_, TCIFLUSH);
  }
  void flushOutput() override {
    if (!down_) ::tcflush(fd_, TCOFLUSH);
  }

 private:
  int fd_;
  std::string lockPath_;
  termios saved_;
  std::mutex mutex_;
  std::atomic<bool> down_{false};
  bool rtsCts_ = false;
};

}  // namespace

bool applyLineSettings(termios& t, const LineSettings& s, bool rtsCts) {
  ::cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  // The size, parity, stop and flow bits are cleared first, so nothing left over from the device's
  // earlier settings survives.
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  switch (s.dataBits) {
    case 5:
      t.c_cflag |= CS5;
      break;
    case 6:
      t.c_cflag |= CS6;
      break;
    case 7:
      t.c_cflag |= CS7;
      break;
    default:
      t.c_cflag |= CS8;
      break;
  }
  // Parity 1 sets PARENB alone, which is even parity. Parity 2 adds PARODD for odd parity. Any
  // other value means no parity.
  if (s.parity == 1) t.c_cflag |= PARENB;
  if (s.parity == 2) t.c_cflag |= PARENB | PARODD;
  if (s.stopBits == 2) t.c_cflag |= CSTOPB;
  if (rtsCts) t.c_cflag |= CRTSCTS;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);  // XON/XOFF is handled above the device
  t.c_cc[VMIN] = 0;                      // reads never wait
  t.c_cc[VTIME] = 0;
  // For example, speed 9600 matches B9600 and both directions are set, returning true. A rate of
  // 250000 leaves the speed fields as they were and returns false.
  for (const SpeedCode& sc : kSpeeds) {
    if (sc.rate == s.speed) {
      ::cfsetispeed(&t, sc.code);
      ::cfsetospeed(&t, sc.code);
      return true;
    }
  }
  return false;
}

std::string serialDevicePath(int n) {
  std::string var = "QX_COM" + std::to_string(n);
  // With QX_COM1 unset or empty, COM1 maps to /dev/ttyS0.
  if (const char* v = std::getenv(var.c_str()); v && *v) return v;
  return "/dev/ttyS" + std::to_string(n - 1);
}

std::string serialLockPath(const std::string& devicePath) {
  const char* dir = lockDirectory();
  if (!dir) return {};
  std::string name = devicePath;
  // Resolving symlinks gives every name of one device the same lock. For example, /dev/pts/3
  // becomes LCK..pts_3, while a path outside /dev keeps only its last component.
  if (char* real = ::realpath(devicePath.c_str(), nullptr)) {
    name = real;
    std::free(real);
  }
  if (name.rfind("/dev/", 0) == 0) {
    name = name.substr(5);
  } else if (auto slash = name.rfind('/'); slash != std::string::npos) {
    name = name.substr(slash + 1);
  }
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return std::string(dir) + "/LCK.." + name;
}

std::shared_ptr<PortDevice> openSerial(const std::string& devicePath, std::string* error) {
  std::string lock = serialLockPath(devicePath);
  bool held = false;
  if (!lock.empty() && !takeLock(lock, error, &held)) return nullptr;
  // When the lock was not taken, the path is dropped so neither fail nor shutdown removes a file
  // we did not create.
  if (!held) lock.clear();
  auto fail = [&](const char* what) -> std::shared_ptr<PortDevice> {
    if (error) *error = std::string(what) + ": " + std::strerror(errno);
    if (!lock.empty()) ::unlink(lock.c_str());
    return nullptr;
  };
  // O_NONBLOCK keeps open from waiting on the carrier and is cleared again below. O_NOCTTY stops
  // the device from becoming our controlling terminal.
  int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail("open");
  termios saved;
  if (::tcgetattr(fd, &saved) != 0) {
    // fail reads errno before close can change it.
    auto r = fail("not a terminal device");
    ::close(fd);
    return r;
  }
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::make_shared<SerialDevice>(fd, lock, saved);
}

}  // namespace platform
