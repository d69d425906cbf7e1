// What the transfer fuzz targets share: a link that plays a scripted remote side, and the
// script itself built from the fuzz input as well-formed Zmodem frames (so that the input
// reaches past the checksums) mixed with raw bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "xfer/link.h"
#include "xfer/zmodem_frame.h"

namespace qxfuzz {

// The remote side's bytes, served in order; once they run out the line stays quiet for a few
// reads and then the carrier drops, so every engine comes to an end.
class ScriptedLink : public xfer::Link {
 public:
  explicit ScriptedLink(std::string script) : script_(std::move(script)) {}
  int readByte(int tenths) override {
    if (pos_ < script_.size()) return static_cast<std::uint8_t>(script_[pos_++]);
    if (tenths > 0) platform::clock().sleepFor(platform::Millis(100L * tenths));
    return ++quiet_ > kQuietReads ? kCarrierLost : kTimeout;
  }
  bool inputWaiting() override { return pos_ < script_.size(); }
  bool waitInput(int ms) override {
    if (inputWaiting()) return true;
    platform::clock().sleepFor(platform::Millis(ms));
    ++quiet_;
    return false;
  }
  void send(const std::uint8_t*, std::size_t length) override { sent += length; }
  using xfer::Link::send;
  void flush() override {}
  void purgeInput() override {}
  bool carrier() override { return quiet_ <= kQuietReads; }
  bool userAbort() override { return false; }

  std::size_t sent = 0;

 private:
  static constexpr int kQuietReads = 40;
  std::string script_;
  std::size_t pos_ = 0;
  int quiet_ = 0;
};

// A link that only collects what a framing session sends: the encoder of the script.
class CollectLink : public xfer::Link {
 public:
  int readByte(int) override { return kTimeout; }
  bool inputWaiting() override { return false; }
  bool waitInput(int) override { return false; }
  void send(const std::uint8_t* data, std::size_t length) override {
    bytes.append(reinterpret_cast<const char*>(data), length);
  }
  using xfer::Link::send;
  void flush() override {}
  void purgeInput() override {}
  bool carrier() override { return true; }
  bool userAbort() override { return false; }
  std::string bytes;
};

// Reads the fuzz input a byte at a time; 0 once it is used up.
struct InputReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  bool more() const { return pos < size; }
  std::uint8_t next() { return pos < size ? data[pos++] : 0; }
  std::string take(std::size_t n) {
    n = std::min(n, size - pos);
    std::string s(reinterpret_cast<const char*>(data + pos), n);
    pos += n;
    return s;
  }
};

// Turns the input into a remote side's bytes: each operation byte picks a hex header, a binary
// header (CRC-16 or CRC-32), a data subpacket with a frame end, a file information subpacket
// ("name NUL size mtime mode serial ..."), a cancel sequence, a run of raw bytes or one raw
// byte. Header types and positions come from the input too.
inline std::string buildScript(const std::uint8_t* data, std::size_t size) {
  InputReader in{data, size};
  CollectLink out;
  xfer::TransferUi ui;
  xfer::ZmodemSession z(out, ui);
  while (in.more()) {
    std::uint8_t op = in.next();
    switch (op % 8) {
      case 0:
      case 1: {
        int type = in.next() % 20;
        std::uint8_t h[4] = {in.next(), in.next(), in.next(), in.next()};
        if (op & 0x10) {  // a position rather than flags, little-endian
          std::uint32_t v = static_cast<std::uint32_t>(h[0]) << 8 | h[1];
          h[0] = static_cast<std::uint8_t>(v);
          h[1] = static_cast<std::uint8_t>(v >> 8);
          h[2] = h[3] = 0;
        }
        if (op % 8 == 0) {
          z.zSendHexHeader(type, h);
        } else {
          z.crc32 = z.keepCrc32 = (op & 0x20) != 0;
          z.zSendBinHeader(type, h);
        }
        break;
      }
      case 2: {
        std::string body = in.take(in.next());
        static const std::uint8_t ends[4] = {xfer::ZCRCE, xfer::ZCRCG, xfer::ZCRCQ, xfer::ZCRCW};
        z.crc32 = z.keepCrc32 = (op & 0x20) != 0;
        z.zSendData(reinterpret_cast<const std::uint8_t*>(body.data()),
                    static_cast<int>(body.size()), ends[(op >> 3) & 3]);
        break;
      }
      case 3: {
        // A file information block: the name, then numbers the input spells out.
        std::string name = in.take(in.next() % 40);
        std::string info = name + '\0' + std::to_string(in.next() * 997 + in.next()) + " " +
                           std::to_string(in.next() * 1000000L) + " " +
                           std::to_string(in.next() % 8 * 0100 + 0644) + " 0 " +
                           std::to_string(in.next()) + " " + std::to_string(in.next() * 31);
        info += in.take(in.next() % 8);
        info += '\0';
        z.crc32 = z.keepCrc32 = (op & 0x20) != 0;
        z.zSendData(reinterpret_cast<const std::uint8_t*>(info.data()),
                    static_cast<int>(info.size()), xfer::ZCRCW);
        break;
      }
      case 4:
        out.bytes += std::string(5, static_cast<char>(xfer::CAN));
        break;
      case 5:
        out.bytes += in.take(in.next());
        break;
      default:
        out.bytes += static_cast<char>(in.next());
        break;
    }
  }
  return out.bytes;
}

}  // namespace qxfuzz
