#include "platform/port_telnet.h"

namespace platform {

using namespace telnet;

namespace {

// Options the server may switch on at its end.
bool acceptRemote(std::uint8_t opt) {
  return opt == kOptBinary || opt == kOptSga || opt == kOptEcho;
}

// Options we switch on at our end when asked.
bool acceptLocal(std::uint8_t opt) {
  return opt == kOptBinary || opt == kOptSga || opt == kOptTtype || opt == kOptNaws;
}

// A subnegotiation longer than this is nonsense from the server; the rest is dropped.
constexpr std::size_t kMaxSubnegotiation = 64;

}  // namespace

TelnetCodec::TelnetCodec(Options options) : options_(std::move(options)) {
  us_.fill(Side::No);
  him_.fill(Side::No);
}

void TelnetCodec::start(std::vector<std::uint8_t>& reply) {
  reply_ = &reply;
  us_[kOptBinary] = Side::WantYes;
  sendCommand(kWill, kOptBinary);
  him_[kOptBinary] = Side::WantYes;
  sendCommand(kDo, kOptBinary);
  him_[kOptSga] = Side::WantYes;
  sendCommand(kDo, kOptSga);
  reply_ = nullptr;
}

std::size_t TelnetCodec::receive(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                                 std::vector<std::uint8_t>& reply) {
  reply_ = &reply;
  std::size_t stored = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = in[i];
    switch (state_) {
      case State::Data:
        state_ = onData(b, out, stored);
        break;
      case State::Cr:
        state_ = onCr(b, out, stored);
        break;
      case State::Iac:
        state_ = onIac(b, out, stored);
        break;
      case State::Will:
        gotWill(b);
        state_ = State::Data;
        break;
      case State::Wont:
        gotWont(b);
        state_ = State::Data;
        break;
      case State::Do:
        gotDo(b);
        state_ = State::Data;
        break;
      case State::Dont:
        gotDont(b);
        state_ = State::Data;
        break;
      case State::Sb:
        sbOption_ = b;
        sb_.clear();
        state_ = State::SbData;
        break;
      case State::SbData:
        state_ = onSbData(b);
        break;
      case State::SbIac:
        state_ = onSbIac(b);
        break;
    }
  }
  reply_ = nullptr;
  return stored;
}

TelnetCodec::State TelnetCodec::onData(std::uint8_t b, std::uint8_t* out, std::size_t& n) {
  if (b == kIac) return State::Iac;
  out[n++] = b;
  // Outside binary mode a CR is followed by NUL (a bare CR) or LF; the NUL is not data.
  if (b == '\r' && !binaryIn()) return State::Cr;
  return State::Data;
}

TelnetCodec::State TelnetCodec::onCr(std::uint8_t b, std::uint8_t* out, std::size_t& n) {
  if (b == 0) return State::Data;
  return onData(b, out, n);
}

TelnetCodec::State TelnetCodec::onIac(std::uint8_t b, std::uint8_t* out, std::size_t& n) {
  switch (b) {
    case kIac:
      out[n++] = kIac;
      return State::Data;  // doubled IAC is one data byte
    case kWill:
      return State::Will;
    case kWont:
      return State::Wont;
    case kDo:
      return State::Do;
    case kDont:
      return State::Dont;
    case kSb:
      return State::Sb;
    default:
      return State::Data;  // NOP, GA, AYT, SE out of place, ...: no data
  }
}

TelnetCodec::State TelnetCodec::onSbData(std::uint8_t b) {
  if (b == kIac) return State::SbIac;
  if (sb_.size() < kMaxSubnegotiation) sb_.push_back(b);
  return State::SbData;
}

TelnetCodec::State TelnetCodec::onSbIac(std::uint8_t b) {
  if (b == kSe) {
    gotSubnegotiation();
    return State::Data;
  }
  if (b == kIac) {
    if (sb_.size() < kMaxSubnegotiation) sb_.push_back(kIac);
    return State::SbData;
  }
  // Any other command ends the subnegotiation without a proper SE; drop it.
  return State::Data;
}

// The server will (or offers to) do opt at its end.
void TelnetCodec::gotWill(std::uint8_t opt) {
  Side& s = him_[opt];
  switch (s) {
    case Side::No:
      if (acceptRemote(opt)) {
        s = Side::Yes;
        sendCommand(kDo, opt);
      } else {
        sendCommand(kDont, opt);
      }
      break;
    case Side::Yes:
      break;
    case Side::WantYes:
      s = Side::Yes;
      break;  // the answer to our DO
    case Side::WantNo:
      s = Side::No;
      break;  // a WILL answering our DONT: it stays off
  }
}

void TelnetCodec::gotWont(std::uint8_t opt) {
  Side& s = him_[opt];
  if (s == Side::Yes) sendCommand(kDont, opt);
  s = Side::No;
}

// The server asks us to do opt at our end.
void TelnetCodec::gotDo(std::uint8_t opt) {
  Side& s = us_[opt];
  switch (s) {
    case Side::No:
      if (acceptLocal(opt)) {
        s = Side::Yes;
        sendCommand(kWill, opt);
        if (opt == kOptNaws) sendWindowSize();
      } else {
        sendCommand(kWont, opt);
      }
      break;
    case Side::Yes:
      break;
    case Side::WantYes:
      s = Side::Yes;
      if (opt == kOptNaws) sendWindowSize();
      break;
    case Side::WantNo:
      s = Side::No;
      break;
  }
}

void TelnetCodec::gotDont(std::uint8_t opt) {
  Side& s = us_[opt];
  if (s == Side::Yes) sendCommand(kWont, opt);
  s = Side::No;
}

void TelnetCodec::gotSubnegotiation() {
  if (sbOption_ == kOptTtype && !sb_.empty() && sb_[0] == kTtypeSend &&
      us_[kOptTtype] == Side::Yes) {
    std::vector<std::uint8_t>& r = *reply_;
    r.insert(r.end(), {kIac, kSb, kOptTtype, kTtypeIs});
    r.insert(r.end(), options_.termType.begin(), options_.termType.end());
    r.insert(r.end(), {kIac, kSe});
  }
}

void TelnetCodec::sendCommand(std::uint8_t cmd, std::uint8_t opt) {
  reply_->insert(reply_->end(), {kIac, cmd, opt});
}

void TelnetCodec::resize(int cols, int rows, std::vector<std::uint8_t>& reply) {
  options_.cols = cols;
  options_.rows = rows;
  if (us_[telnet::kOptNaws] != Side::Yes) return;
  reply_ = &reply;
  sendWindowSize();
}

void TelnetCodec::sendWindowSize() {
  std::vector<std::uint8_t>& r = *reply_;
  r.insert(r.end(), {kIac, kSb, kOptNaws});
  for (int v : {options_.cols, options_.rows}) {
    for (std::uint8_t b : {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}) {
      r.push_back(b);
      if (b == kIac) r.push_back(kIac);
    }
  }
  r.insert(r.end(), {kIac, kSe});
}

void TelnetCodec::encode(const std::uint8_t* in, std::size_t n,
                         std::vector<std::uint8_t>& out) const {
  bool binary = binaryOut();
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = in[i];
    out.push_back(b);
    if (b == kIac) {
      out.push_back(kIac);
    } else if (b == '\r' && !binary && !(i + 1 < n && in[i + 1] == '\n')) {
      out.push_back(0);  // a bare CR on the network is CR NUL
    }
  }
}

}  // namespace platform
