// The one port and the one receive buffer of the run, and the poll-thread controls that the
// rest of the program calls by name.
#pragma once

#include "comm/comm_port.h"
#include "comm/receive_buffer.h"

namespace comm {

// The port of the run (created on first use; lives until the process ends).
CommPort& commPort();
// The receive buffer of the run, reading from commPort().
ReceiveBuffer& receiveBuffer();

// Starts the port poll thread of the run's buffer (once; later calls do nothing).
void StartPortPoll();
// Keeps the poll thread off the port while an external program owns it, and lets it go on.
void SuspendPortPoll();
void ResumePortPoll();

}  // namespace comm
