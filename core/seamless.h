// The seamless hand-over: the state file a launcher gives with /F and the SEAMLESS.CFG written
// at exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "emul/vt102_state.h"
#include "keys/xlate.h"

namespace core {

// Every field of the state file, in file order.
struct SeamlessState {
  std::uint32_t launcherEvent = 0;  // only in the /F file
  std::int32_t columns = 80;
  std::int32_t rows = 24;
  std::vector<std::uint8_t> cells;  // columns x rows x (character, attribute)
  std::int32_t cursorX = 1;
  std::int32_t cursorY = 1;
  std::int32_t attribute = 7;
  std::int32_t emulation = 0;
  emul::Vt102Settings vt102;
  emul::Vt102Modes modes;
  std::int16_t port = 0;
  std::int32_t speed = 0;
  std::int16_t lockedPort = 0;
  std::int16_t dataBits = 8;
  std::int16_t parity = 0;
  std::int16_t stopBits = 1;
  std::int16_t rtsCts = 0;
  std::int16_t xonXoff = 0;
  char pipeName[61] = {};
  std::int16_t port2 = 0;  // the port number again; this one is in force
  std::int16_t echo = 0;
  std::int16_t lineFeeds = 0;
  std::int16_t bsIsDel = 0;
  std::int16_t ignoreCarrier = 0;
  keys::XlateTable inputTable = keys::identityTable();
  keys::XlateTable outputTable = keys::identityTable();
  char uploadDir[61] = {};
  char downloadDir[61] = {};
  char scriptPath[61] = {};
};

// The bytes of a state file; withLauncher puts field 1 first (the /F form).
std::vector<std::uint8_t> encodeSeamless(const SeamlessState& s, bool withLauncher);

// Reads a state file's bytes into s. A file that ends early leaves the fields after its end as
// they were (a field cut in the middle is not taken). The cell area is columns x rows x 2 bytes
// as the file declares, bounded to 80 x 50. Returns false when not even the header was there.
bool decodeSeamless(const std::uint8_t* data, std::size_t length, bool withLauncher,
                    SeamlessState& s);

// Gathers the state of the running program (terminal screen, VT-102 modes, settings).
SeamlessState captureSeamlessState();

// Writes SEAMLESS.CFG-style state to file; 1 when written, 0 when it cannot be created.
int SaveSeamlessState(const std::string& file);
// Reads a /F state file and brings the program into that state; 1 when read, 0 when the file
// cannot be opened (nothing changes then).
int RestoreSeamlessState(const std::string& file);
// Posts the launcher's event when the run was started seamlessly; 1 after posting, else 0.
int SignalLauncher();

// The launcher's event: on Linux a file descriptor the launcher left open for us.
inline std::uint32_t launcherEvent = 0;

}  // namespace core
