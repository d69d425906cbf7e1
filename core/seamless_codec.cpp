/*
 * Turns a SeamlessState into the byte layout of a state file and back, with every number
 * little-endian at its declared width and fields in the struct's order. encodeSeamless pushes each
 * field through a Writer into one vector. decodeSeamless pulls the same sequence through a Reader
 * that refuses any field not wholly present, so a short file fills a prefix of the fields and
 * leaves the rest untouched. Both sides size the cell area from columns and rows, each clamped to
 * 0..4096, so the writer and reader agree on where the cells end.
 */
#include <algorithm>
#include <cstring>

#include "core/seamless.h"

namespace core {

namespace {

// Little-endian field writer.
struct Writer {
  std::vector<std::uint8_t>& out;
  template <typename T>
  void num(T v) {
    // Going through the unsigned type makes the right shifts well defined for negative values; -1
    // as int32 becomes FF FF FF FF.
    auto u = static_cast<std::make_unsigned_t<T>>(v);
    for (std::size_t i = 0; i < sizeof(T); ++i)
      out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
  }
  void bytes(const void* p, std::size_t n) {
    auto b = static_cast<const std::uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  }
};

// Little-endian field reader; a field that does not fit whole is not taken.
struct Reader {
  const std::uint8_t* data;
  std::size_t length;
  std::size_t pos = 0;
  template <typename T>
  bool num(T& v) {
    // pos never passes length, so this subtraction cannot wrap; it is the number of bytes still
    // unread.
    if (length - pos < sizeof(T)) return false;
    std::make_unsigned_t<T> u = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
      u |= static_cast<std::make_unsigned_t<T>>(data[pos + i]) << (8 * i);
    pos += sizeof(T);
    // The bits are gathered unsigned and cast back, so FF FF FF FF read into an int32 gives -1
    // again.
    v = static_cast<T>(u);
    return true;
  }
  bool bytes(void* p, std::size_t n) {
    if (length - pos < n) return false;
    std::memcpy(p, data + pos, n);
    pos += n;
    return true;
  }
  bool table(keys::XlateTable& t) {
    // All 512 bytes are checked before any entry is read, so a table is taken whole or not at all.
    if (length - pos < 512) return false;
    for (auto& e : t) num(e);
    return true;
  }
};

}  // namespace

std::vector<std::uint8_t> encodeSeamless(const SeamlessState& s, bool withLauncher) {
  std::vector<std::uint8_t> out;
  Writer w{out};
  if (withLauncher) w.num(s.launcherEvent);
  w.num(s.columns);
  w.num(s.rows);
  // As large as the header says, within the bounds the reader puts on it.
  std::size_t cellBytes = static_cast<std::size_t>(std::clamp(s.columns, 0, 4096)) *
                          static_cast<std::size_t>(std::clamp(s.rows, 0, 4096)) * 2;
  std::vector<std::uint8_t> cells(s.cells);
  // Pads a short cells vector with zero bytes, or cuts a long one, so the file's layout matches
  // its header.
  cells.resize(cellBytes, 0);
  w.bytes(cells.data(), cells.size());
  w.num(s.cursorX);
  w.num(s.cursorY);
  w.num(s.attribute);
  w.num(s.emulation);
  const auto& v = s.vt102;
  for (std::int16_t x : {v.commandPacing, v.backspaceDel, v.keypad, v.destructiveBs,
                         v.scrollEndOfLine, v.pfKeys, v.cursorKeys, v.answerback})
    w.num(x);
  w.bytes(v.answerbackMessage, sizeof v.answerbackMessage);
  const auto& m = s.modes;
  w.num(m.insertMode);
  for (std::int32_t x : {m.originMode, m.newLineMode, m.shiftState, m.g0Set, m.g1Set, m.vt52Mode,
                         m.vt52KeypadApp, m.vt52Graphics})
    w.num(x);
  w.num(s.port);
  w.num(s.speed);
  for (std::int16_t x : {s.lockedPort, s.dataBits, s.parity, s.stopBits, s.rtsCts, s.xonXoff})
    w.num(x);
  w.bytes(s.pipeName, sizeof s.pipeName);
  for (std::int16_t x : {s.port2, s.echo, s.lineFeeds, s.bsIsDel, s.ignoreCarrier}) w.num(x);
  for (auto e : s.inputTable) w.num(e);
  for (auto e : s.outputTable) w.num(e);
  w.bytes(s.uploadDir, sizeof s.uploadDir);
  w.bytes(s.downloadDir, sizeof s.downloadDir);
  w.bytes(s.scriptPath, sizeof s.scriptPath);
  return out;
}

bool decodeSeamless(const std::uint8_t* data, std::size_t length, bool withLauncher,
                    SeamlessState& s) {
  Reader r{data, length};
  if (withLauncher && !r.num(s.launcherEvent)) return false;
  std::int32_t cols = 0, rows = 0;
  if (!r.num(cols) || !r.num(rows)) return false;
  s.columns = cols;
  s.rows = rows;
  // The cell area is as large as the file declares; only what fits an 80 x 50 screen is kept.
  std::size_t declared = static_cast<std::size_t>(std::clamp(cols, 0, 4096)) *
                         static_cast<std::size_t>(std::clamp(rows, 0, 4096)) * 2;
  // The cells kept are capped at 8000 bytes; for 132 x 60 the file declares 15840, the first 8000
  // are kept and all 15840 are skipped.
  std::size_t keep = std::min<std::size_t>(declared, 80 * 50 * 2);
  std::size_t avail = std::min(declared, length - r.pos);
  s.cells.assign(data + r.pos, data + r.pos + std::min(keep, avail));
  // A file cut inside the cell area still counts as read; only the header is required.
  if (avail < declared) return true;
  r.pos += declared;
  if (!r.num(s.cursorX) || !r.num(s.cursorY) || !r.num(s.attribute) || !r.num(s.emulation))
    return true;
  auto& v = s.vt102;
  for (std::int16_t* x : {&v.commandPacing, &v.backspaceDel, &v.keypad, &v.destructiveBs,
                          &v.scrollEndOfLine, &v.pfKeys, &v.cursorKeys, &v.answerback})
    if (!r.num(*x)) return true;
  if (!r.bytes(v.answerbackMessage, sizeof v.answerbackMessage)) return true;
  // The last byte is forced to 0 so the message stays terminated whatever the file held.
  v.answerbackMessage[sizeof v.answerbackMessage - 1] = 0;
  auto& m = s.modes;
  if (!r.num(m.insertMode)) return true;
  for (std::int32_t* x : {&m.originMode, &m.newLineMode, &m.shiftState, &m.g0Set, &m.g1Set,
                          &m.vt52Mode, &m.vt52KeypadApp, &m.vt52Graphics})
    if (!r.num(*x)) return true;
  if (!r.num(s.port) || !r.num(s.speed)) return true;
  for (std::int16_t* x :
       {&s.lockedPort, &s.dataBits, &s.parity, &s.stopBits, &s.rtsCts, &s.xonXoff})
    if (!r.num(*x)) return true;
  if (!r.bytes(s.pipeName, sizeof s.pipeName)) return true;
  s.pipeName[sizeof s.pipeName - 1] = 0;
  for (std::int16_t* x : {&s.port2, &s.echo, &s.lineFeeds, &s.bsIsDel, &s.ignoreCarrier})
    if (!r.num(*x)) return true;
  if (!r.table(s.inputTable) || !r.table(s.outputTable)) return true;
  for (char* dir : {s.uploadDir, s.downloadDir, s.scriptPath}) {
    if (!r.bytes(dir, 61)) return true;
    dir[60] = 0;
  }
  return true;
}

}  // namespace core
