// Settings the command line gives for one run (--connect, --device, --speed, --emulation,
// --charset). They are in force in cfg while the program runs, but QX.CFG keeps the values it
// had: a field the run changed is written back with the file's value unless the user has changed
// it since (in the menus).
#pragma once

#include <string>

#include "config/config_record.h"

namespace config {

// The character set the remote side speaks.
enum class RemoteCharset {
  kDefault,  // by connection: UTF-8 for exec: programs, code page 437 for serial and telnet
  kCp437,
  kUtf8,
};

struct RunOptions {
  std::string connect;  // non-empty: port 9 with this connection address
  std::string device;   // non-empty: this serial device (as the port in use, else COM1)
  long speed = 0;       // non-zero: the line speed
  int emulation = -1;   // 0..4: the emulation
  RemoteCharset charset = RemoteCharset::kDefault;  // never stored in QX.CFG
};

// The run's options (set once from the command line, before the configuration is loaded).
RunOptions& runOptions();

// Puts the run's options into cfg, once it is loaded, and remembers what the file held.
// --device is reached as the serial port's device (QX_COMn for the port it uses).
void applyRunOptions();

// Turns r (a copy of cfg) into what QX.CFG is to hold: the fields the run's options changed,
// and that still hold the run's value, get the file's values back.
void withoutRunOptions(ConfigRecord& r);

// Forgets the run's options and what they replaced (tests).
void clearRunOptions();

}  // namespace config
