// The transfer commands: the "Receive File" and "Send Files" menus and the receive and send
// commands that run an engine with a row of the protocol table, around it the saved screen, the
// transfer window, the 8N1 line, the paused session threads and the usage-log lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "xfer/link.h"
#include "xfer/protocols.h"
#include "xfer/send_names.h"
#include "xfer/xymodem.h"
#include "xfer/zmodem_frame.h"

namespace xfer {

// The auto-receive watch of the run, fed by the session's receive loop; a matching line runs
// the receive command.
std::uint8_t autoReceiveScan(std::uint8_t c);
// Replaces what the run's watch starts (tests); an empty function restores the receive command.
void setAutoReceiveStart(AutoReceiveScanner::StartReceive start);

// The menus (the RECEIVE FILES and SEND FILES commands); -1 when left with ESC, else the
// command's result.
int receiveMenu();
int sendMenu();
// A transfer with table row entry (0-based): 0 on success, non-zero on failure or when the
// user backed out.
int receiveCommand(int entry);
int sendCommand(int entry);

// The engines the commands run; tests replace them.
struct ZmodemEngines {
  std::function<bool(Link&, TransferUi&, const std::string& directory, const ZmodemOptions&)>
      receive;
  std::function<bool(Link&, TransferUi&, const std::string& path, bool isLast,
                     const ZmodemOptions&)>
      send;
  static ZmodemEngines Default();
};
ZmodemEngines& zmodemEngines();

// The same for the Xmodem and Ymodem engines.
struct BlockEngines {
  std::function<int(Link&, TransferUi&, XyMode, const std::string& target)> receive;
  std::function<int(Link&, TransferUi&, XyMode, const std::string& list)> send;
  static BlockEngines Default();
};
BlockEngines& blockEngines();

// The end of the process while an Xmodem or Ymodem transfer runs: the cancel sequence goes to
// the remote side and "ERROR!" to the usage log. Nothing when none runs.
void endTransferForShutdown();

// A path completed the way the commands take it: relative to the current directory, without a
// trailing '/'. An empty path is the current directory.
std::string completePath(const std::string& path);

}  // namespace xfer
