// Received bytes handed to an emulation in runs must leave exactly what the same bytes leave one
// at a time: the screen, cursor and attribute, the recorded lines, the replies.
#include <memory>
#include <random>
#include <string>

#include "emul/vt102.h"
#include "emul_fixture.h"

namespace {

using emultest::Rig;

struct NullPrinter : platform::Printer {
  bool write(std::string_view) override { return true; }
  void close() override {}
};

// The emulation with that number, started on the rig (the VT-102 with its printer in memory and
// no settings file).
std::unique_ptr<emul::EmulationDriver> started(Rig& rig, emul::EmulationSet*& set, int number) {
  if (number == emul::kVt102) {
    static emul::Vt102Settings settings;
    static emul::Vt102Modes modes;
    settings = {};
    modes = {};
    auto vt = std::make_unique<emul::Vt102Emulation>(rig.ctx, settings, modes);
    vt->setDirectory("/nonexistent-receive-run-test");
    vt->setPrinterOpener([] { return std::make_unique<NullPrinter>(); });
    vt->start();
    return vt;
  }
  set = new emul::EmulationSet(rig.ctx);
  auto d = emul::makeEmulation(number, *set);
  d->start();
  return d;
}

// Raw bytes and what the input table made of them: ESC and a few others translate to something
// else, so that an emulation that looks at the wrong one shows it.
std::uint8_t translate(std::uint8_t raw) {
  switch (raw) {
    case 27:
      return 'e';
    case 'q':
      return 27;
    case 0xB0:
      return 9;
    case 'a':
      return 0x84;
    case 0x16:  // Avatar's ^V and ^Y look at the raw byte
      return 'V';
    case 0x19:
      return 'Y';
    default:
      return raw;
  }
}

std::string state(Rig& rig) {
  std::string out = emultest::dump(rig.screen);
  for (const auto& l : rig.lines()) out += "line:" + l + "\n";
  out += "pending:" + std::string(rig.recorder.text()) + "\nsent:" + rig.sent;
  return out;
}

void compare(int number, const std::string& input, unsigned seed) {
  SCOPED_TRACE("emulation " + std::to_string(number) + ", seed " + std::to_string(seed));
  std::string byByte, byRun;
  {
    Rig rig;
    emul::EmulationSet* set = nullptr;
    auto d = started(rig, set, number);
    for (char ch : input) {
      auto raw = static_cast<std::uint8_t>(ch);
      d->receiveByte(raw, translate(raw));
    }
    byByte = state(rig);
    d.reset();
    delete set;
  }
  {
    Rig rig;
    emul::EmulationSet* set = nullptr;
    auto d = started(rig, set, number);
    std::mt19937 rnd(seed);
    std::size_t i = 0;
    while (i < input.size()) {
      std::size_t n = std::min<std::size_t>(input.size() - i, 1 + rnd() % 300);
      std::basic_string<std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(input.data()) + i,
                                          n);
      std::basic_string<std::uint8_t> translated = raw;
      for (auto& b : translated) b = translate(b);
      d->receiveRun(raw.data(), translated.data(), n);
      i += n;
    }
    byRun = state(rig);
    d.reset();
    delete set;
  }
  EXPECT_EQ(byRun, byByte);
}

TEST(ReceiveRun, SameAsByteByByteInEveryEmulation) {
  // Text typical of a session: colours, long lines that wrap, tabs, backspaces, form feed,
  // cursor moves, Avatar and VT-102 codes, code page 437 characters.
  std::string session;
  for (int i = 0; i < 60; ++i) {
    session += "\x1b[01;34mdir" + std::to_string(i) + "\x1b[0m  file\tx\b\by " +
               std::string(static_cast<std::size_t>(i * 3 % 170), 'w') + "\r\n";
    if (i % 17 == 0) session += "\x1b[2J\x1b[5;10H\x16\x01\x1f\x16\x08\x03\x05\xc4\xb3\xb0\f";
    if (i % 13 == 0) session += "\x1b[6n\x1b[c\x1b[?7l" + std::string(90, 'n') + "\x1b[?7h";
    // VT-102 states in which text is not plain: line drawing, shifted set, insert, printer.
    if (i % 11 == 0)
      session += "\x1b(0lqqk\x1b(B\x0e" "abc\x0f\x1b[4hINS\x1b[4l\x1b[5iprinted\x1b[4ishown";
  }
  std::mt19937 rnd(1);
  for (int number = 0; number < emul::kEmulationCount; ++number) {
    compare(number, session, 1);
    // Bytes at random, mostly text with control characters and sequences among it.
    for (unsigned seed = 2; seed < 6; ++seed) {
      std::string noise;
      for (int i = 0; i < 20000; ++i) {
        unsigned r = rnd() % 100;
        noise += static_cast<char>(r < 70 ? 32 + rnd() % 95 : (r < 85 ? rnd() % 32 : rnd() % 256));
      }
      compare(number, noise, seed);
    }
  }
}

}  // namespace
