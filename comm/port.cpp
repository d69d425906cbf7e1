#include "comm/port.h"

namespace comm {

// Both live until the process ends and are never destroyed: threads still running at exit
// may use them. Shutdown closes the port (which puts its settings back and drops its lock).
CommPort& commPort() {
  static CommPort* port = new CommPort;
  return *port;
}

ReceiveBuffer& receiveBuffer() {
  static ReceiveBuffer* buffer = [] {
    auto* b = new ReceiveBuffer(commPort());
    commPort().AttachReceiveBuffer(b);
    return b;
  }();
  return *buffer;
}

void StartPortPoll() {
  receiveBuffer().StartPortPoll();
}
void SuspendPortPoll() {
  receiveBuffer().SuspendPortPoll();
}
void ResumePortPoll() {
  receiveBuffer().ResumePortPoll();
}

}  // namespace comm
