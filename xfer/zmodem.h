// The Zmodem engines: the batch receiver and the one-file sender, on top of the framing layer.
#pragma once

#include <string>

#include "xfer/link.h"
#include "xfer/zmodem_frame.h"

namespace xfer {

// Receives one batch of files into directory. True when the batch ended normally. Every file
// is closed on every way out; an ESC or a lost connection takes the abort path (ten CAN and
// ten BS) and gives false.
bool zmodemReceive(Link& link, TransferUi& ui, const std::string& directory,
                   const ZmodemOptions& options);

// Sends one file; isLast closes the batch with ZFIN after it. True when the file was sent or
// the receiver skipped it.
bool zmodemSendFile(Link& link, TransferUi& ui, const std::string& path, bool isLast,
                    const ZmodemOptions& options);

// The options of a transfer as the configuration has them now (speed from the port settings).
ZmodemOptions zmodemOptionsFromConfig();

}  // namespace xfer
