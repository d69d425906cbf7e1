// File transfer in the session: completes the protocol table (asking first about definition
// files not yet accepted), registers RECEIVE FILES and SEND FILES and watches the received
// stream for downloads the remote side starts.
#pragma once

namespace xfer {

void install();

}  // namespace xfer
