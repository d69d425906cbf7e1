// Serial ports COM1..COM8 through termios, with a UUCP lock file. A pseudo-terminal slave
// works too: it simply has no modem signals and no break.
#pragma once

#include <memory>
#include <string>

#include "platform/port_device.h"

struct termios;

namespace platform {

// The device of COMn: $QX_COMn when set, else /dev/ttyS(n-1).
std::string serialDevicePath(int n);
// The UUCP lock file of a device ("/run/lock/LCK..ttyS0"; below /dev, '/' becomes '_').
std::string serialLockPath(const std::string& devicePath);

// Opens and locks a serial device and switches it to raw mode; its own termios is kept and
// put back by shutdown(). nullptr when the device cannot be opened or a live process holds
// its lock; *error then says why.
std::shared_ptr<PortDevice> openSerial(const std::string& devicePath, std::string* error = nullptr);

// Puts a line's raw mode, character format, speed and RTS/CTS into t; false when the speed
// has no B-constant (it then needs setCustomSpeed after tcsetattr).
bool applyLineSettings(termios& t, const LineSettings& s, bool rtsCts);

// Sets a speed that has no B-constant through the kernel's termios2; false when refused.
bool setCustomSpeed(int fd, long speed);

}  // namespace platform
