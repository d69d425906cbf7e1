/*
 * Tests comm::CommPort against FakeDevices made by a fixture factory. The factory records every
 * open as "number name", and it can be told to fail. Each device gets the fixture's signals value
 * when it is created. The fake clock makes every timed wait exact, so the tests can check delays
 * in milliseconds. The tests cover reopening a port, failed opens, pipe reconnection, the RTS/CTS
 * check, devices without modem signals, XON/XOFF handling, local echo and flushing.
 */
#include "comm/comm_port.h"
#include "support/globals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "comm/receive_buffer.h"
#include "config/config_record.h"
#include "fakes.h"

namespace {

using commtest::FakeClockScope;
using commtest::FakeDevice;

// A port whose devices are FakeDevices, with the configuration it reads set to known values.
class CommPortTest : public ::testing::Test {
 protected:
  qxtest::ProgramGlobals globals_;  // first: set up before, put back after the rest
  void SetUp() override {
    config::cfg.port.rtsCts = 0;
    // A pipe (port 9) is opened under this name, and the name is later checked in `opened`.
    std::strcpy(config::cfg.port.pipeName, "bbs.example:23");
    port.SetDeviceFactory([this](int n, const std::string& name) {
      opened.push_back(std::to_string(n) + " " + name);
      // The attempt is recorded even when the open fails; an empty pointer is how the port sees a
      // failed open.
      if (failOpen) return std::shared_ptr<FakeDevice>();
      auto d = std::make_shared<FakeDevice>();
      // Copied when the device is created, so changing the fixture's `signals` later affects only
      // later devices; the CTS test changes the device's own value instead.
      d->signals = signals;
      devices.push_back(d);
      return d;
    });
  }
  // The port is closed here, before the fixture's members are destroyed.
  void TearDown() override { port.Close(); }
  // The device created most recently, which is the one the port is using.
  FakeDevice& dev() { return *devices.back(); }

  FakeClockScope clk;
  comm::CommPort port;
  std::vector<std::string> opened;
  std::vector<std::shared_ptr<FakeDevice>> devices;
  bool failOpen = false;
  int signals = 0xB0;
};

TEST_F(CommPortTest, ReopenOfSamePortOnlyReprograms) {
  // Reopening the same port number makes no new device: it programs the line again and raises DTR
  // again, giving two entries in each list.
  port.Open(1, 9600, 0, 8, 1);
  port.Open(1, 19200, 1, 7, 2);
  EXPECT_EQ(opened, std::vector<std::string>{"1 COM1"});
  ASSERT_EQ(dev().lines.size(), 2u);
  EXPECT_EQ(dev().lines[1].speed, 19200);
  EXPECT_EQ(dev().lines[1].parity, 1);
  EXPECT_EQ(dev().lines[1].dataBits, 7);
  EXPECT_EQ(dev().lines[1].stopBits, 2);
  EXPECT_EQ(dev().dtr, (std::vector<bool>{true, true}));
  EXPECT_EQ(port.EnableFifo(), 0);

  // A different port number first shuts the old device, then opens a new one.
  port.Open(2, 9600, 0, 8, 1);
  EXPECT_TRUE(devices[0]->down) << "the other port was closed first";
  EXPECT_EQ(port.OpenPort(), 2);
  EXPECT_EQ(port.DeviceName(), "COM2");
}

TEST_F(CommPortTest, FailedOpenAndClosedPort) {
  EXPECT_EQ(port.ModemStatus(), 0);
  failOpen = true;
  port.Open(3, 9600, 0, 8, 1);
  EXPECT_EQ(port.OpenPort(), 0);
  EXPECT_EQ(port.ModemStatus(), 0) << "no port: the line counts as offline";
  port.SendByte('x');  // quietly nothing
  // With no port open, HangUp returns 1.
  EXPECT_EQ(port.HangUp(), 1);
}

TEST_F(CommPortTest, PipeConnectsOnceAndReconnectsAfterHangUp) {
  port.Open(9, 2400, 0, 8, 1);
  // Same pipe name while still connected: the factory is not called again, and a pipe gets no line
  // settings and no DTR changes.
  port.Open(9, 2400, 0, 8, 1);
  EXPECT_EQ(opened.size(), 1u) << "same name, still connected: nothing to do";
  EXPECT_EQ(opened[0], "9 bbs.example:23");
  EXPECT_TRUE(dev().lines.empty() && dev().dtr.empty()) << "no line control on a pipe";
  EXPECT_EQ(port.ModemStatus(), 0xB1);
  EXPECT_EQ(port.CheckCts(), 1);
  EXPECT_EQ(port.QueryXoff(), 0);

  // Once the device is gone the status drops from 0xB1 to 0x31. HangUp then shuts the device but
  // keeps the port number.
  dev().gone = true;  // the server went away
  EXPECT_EQ(port.ModemStatus(), 0x31);
  EXPECT_EQ(port.HangUp(), 1);
  EXPECT_EQ(port.OpenPort(), 9);
  EXPECT_TRUE(devices[0]->down);

  port.Open(9, 2400, 0, 8, 1);
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_EQ(port.ModemStatus(), 0xB1);

  // Changing the configured name makes the next open connect again.
  std::strcpy(config::cfg.port.pipeName, "exec:sh");
  port.Open(9, 2400, 0, 8, 1);
  EXPECT_EQ(opened.back(), "9 exec:sh") << "a new address means a new connection";
}

TEST_F(CommPortTest, CtsCheckFallsBackWithoutChangingSetting) {
  // The port waits 300 ms for CTS and then turns flow control off on itself and the device, but
  // the configuration keeps its 1.
  config::cfg.port.rtsCts = 1;
  signals = 0x80;  // carrier but no CTS
  long t0 = clk.ms();
  port.Open(1, 9600, 0, 8, 1);
  EXPECT_EQ(clk.ms() - t0, 300);
  EXPECT_FALSE(port.RtsCtsActive());
  EXPECT_FALSE(dev().rtsCts);
  EXPECT_EQ(int{config::cfg.port.rtsCts}, 1);

  dev().signals = 0x90;  // CTS now there: the next open checks again and keeps RTS/CTS
  t0 = clk.ms();
  port.Open(1, 9600, 0, 8, 1);
  // With CTS already present the check takes 50 ms, and flow control stays on.
  EXPECT_EQ(clk.ms() - t0, 50);
  EXPECT_TRUE(port.RtsCtsActive());
  EXPECT_TRUE(dev().rtsCts);
}

TEST_F(CommPortTest, DeviceWithoutModemSignalsLooksLikeDirectLine) {
  // A device reporting -1 is treated as a direct line with status 0xB0. HangUp drops and raises
  // DTR over 250 ms, and a break lasts another 250 ms.
  signals = -1;
  config::cfg.port.rtsCts = 1;
  port.Open(1, 9600, 0, 8, 1);
  EXPECT_EQ(port.ModemStatus(), 0xB0);
  EXPECT_TRUE(port.RtsCtsActive());
  long t0 = clk.ms();
  EXPECT_EQ(port.HangUp(), 0) << "carrier cannot be seen to drop: the caller sends the command";
  EXPECT_EQ(clk.ms() - t0, 250);
  EXPECT_EQ(dev().dtr, (std::vector<bool>{true, false, true}));
  port.SendBreak();
  EXPECT_EQ(dev().breaks, (std::vector<bool>{true, false}));
  EXPECT_EQ(clk.ms() - t0, 500);
}

TEST_F(CommPortTest, XoffHoldsTypedBytesButNotRawSends) {
  config::cfg.files.echo = 1;
  std::string echoed;
  port.SetLocalEcho([&](std::uint8_t b) { echoed.push_back(static_cast<char>(b)); });
  port.Open(1, 9600, 0, 8, 1);
  port.SetXonXoff(1);
  dev().queue(
      "a\x13"
      "b");
  std::uint8_t buf[8];
  // The XOFF byte is taken out of the data and sets the held state.
  ASSERT_EQ(port.ReadInput(buf, sizeof buf), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 2), "ab") << "XOFF is not data";
  EXPECT_EQ(port.QueryXoff(), 1);

  // While held, ordinary and typed bytes are discarded, not queued; they are never sent later and
  // never counted.
  port.SendByte('x');
  port.SendTyped('y');
  EXPECT_EQ(dev().output(), "") << "typed and ordinary bytes are dropped";
  EXPECT_EQ(echoed, "") << "a dropped key is not echoed either";

  // SendByteRaw and SendBlock ignore XOFF and leave the held state as it is.
  port.SendByteRaw('r');
  port.SendBlock("blk", 3);
  EXPECT_EQ(dev().output(), "rblk") << "raw sends go out while XOFF holds the line";
  EXPECT_EQ(port.QueryXoff(), 1);
  port.ResumeTransmit();  // the user's ESC
  EXPECT_EQ(port.QueryXoff(), 0);

  dev().queue("\x13");
  port.ReadInput(buf, sizeof buf);
  EXPECT_EQ(port.QueryXoff(), 1);
  dev().queue(
      "\x11"
      "c");
  ASSERT_EQ(port.ReadInput(buf, sizeof buf), 1);
  EXPECT_EQ(port.QueryXoff(), 0) << "XON from the line releases it";
  port.SendTyped('z');
  EXPECT_EQ(dev().output(), "rblkz");
  EXPECT_EQ(echoed, "z");

  port.SetXonXoff(0);
  dev().queue("\x13\x11");
  // With XON/XOFF off, both control bytes arrive as data and change nothing.
  EXPECT_EQ(port.ReadInput(buf, sizeof buf), 2) << "without XON/XOFF they are plain data";
  EXPECT_EQ(port.QueryXoff(), 0);
  EXPECT_EQ(port.BytesSent(), 5u) << "r, b, l, k, z; dropped bytes are not sent";
}

TEST_F(CommPortTest, TypedCrEchoesLineFeedAndFlushEmptiesBuffer) {
  config::cfg.files.echo = 1;
  config::cfg.files.lineFeeds = 1;
  std::string echoed;
  port.SetLocalEcho([&](std::uint8_t b) { echoed.push_back(static_cast<char>(b)); });
  comm::ReceiveBuffer rb(port);
  port.AttachReceiveBuffer(&rb);
  port.Open(1, 9600, 0, 8, 1);
  // With line feeds on, a typed CR echoes as CR LF locally, but only the CR goes out on the line.
  port.SendTyped('\r');
  EXPECT_EQ(echoed, "\r\n");
  EXPECT_EQ(dev().output(), "\r");

  dev().queue("old data");
  rb.Poll();
  dev().queue("more");
  // Flush empties both the data already polled into the buffer and the data still waiting in the
  // device.
  port.Flush();
  EXPECT_EQ(rb.Count(), 0);
  EXPECT_EQ(rb.CountPolled(), 0);
}

}  // namespace
