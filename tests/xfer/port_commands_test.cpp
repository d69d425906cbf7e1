// The receive and send commands through the program's own port and receive buffer, with the
// Xmodem and Ymodem rows and with external programs: an exec: connection puts a program (sb,
// sz, rz, or a shell that plays a sender's bytes) on the far side of a pseudo-terminal.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "comm/port.h"
#include "config/config.h"
#include "core/usage_log.h"
#include "platform/console.h"
#include "platform/files.h"
#include "support/globals.h"
#include "test_links.h"
#include "ui/keyboard.h"
#include "xfer/crc.h"
#include "xfer/external.h"
#include "xfer/protocols.h"
#include "xfer/transfer_commands.h"

using namespace xfertest;

namespace {

// Table rows of the built-in protocols, 0-based.
constexpr int kXmodemCrcRow = 2;
constexpr int kYmodemRow = 4;
constexpr int kYmodemGRow = 6;

// Xmodem CRC blocks 1..n of data (a multiple of 128 bytes), as a sender puts them on the line.
std::string xmodemCrcBlocks(const std::string& data) {
  std::string out;
  for (std::size_t at = 0, n = 1; at < data.size(); at += 128, ++n) {
    out += '\x01';
    out += static_cast<char>(n);
    out += static_cast<char>(255 - n);
    out += data.substr(at, 128);
    const auto crc = xfer::crc16(reinterpret_cast<const std::uint8_t*>(data.data() + at), 128);
    out += static_cast<char>(crc >> 8);
    out += static_cast<char>(crc & 0xFF);
  }
  return out;
}

class PortCommands : public ::testing::Test {
 protected:
  qxtest::ProgramGlobals globals_;  // first: set up before, put back after the rest
  platform::Console console;
  TempDir dir, remote;

  void SetUp() override {
    platform::setConsole(&console);
    config::cfg.files.ignoreCarrier = 0;
    xfer::buildProtocolTable();
    config::setFieldText(config::cfg.files.logFile, dir.file("use.log"));
    config::setFieldText(config::cfg.files.downloadDir, dir.path);
    core::openUsageLog();
    console.writeAt(1, 1, "terminal text", 0x07);
    comm::receiveBuffer().StartPortPoll();
  }
  void TearDown() override {
    xfer::transferArgument().clear();
    comm::receiveBuffer().StopPortPoll();
    comm::commPort().Close();
    core::closeUsageLog();
    platform::setConsole(nullptr);
  }

  // Runs command in the remote directory on the far side of the port, on a raw line, and gives
  // it time to set the line up before anything is sent to it.
  void connect(const std::string& command) {
    config::setFieldText(config::cfg.port.pipeName,
                         "exec:cd '" + remote.path + "' && stty raw -echo && " + command);
    config::cfg.port.port = comm::kPortPipe;
    comm::commPort().Open(comm::kPortPipe, 115200, 0, 8, 1);
    ASSERT_EQ(comm::commPort().OpenPort(), comm::kPortPipe);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }

  std::string logText() {
    core::closeUsageLog();
    std::string s = readWhole(dir.file("use.log"));
    core::openUsageLog();
    return s;
  }
  bool screenBack() {
    return console.rowText(1).substr(0, 13) == "terminal text" &&
           console.rowText(13).find("File Transfer Information") == std::string::npos;
  }
};

TEST_F(PortCommands, YmodemRowsDownloadABatchFromSbIntoTheDownloadDirectory) {
  const std::string big = randomBytes(70000, 7);
  writeFile(remote.file("big.bin"), big);
  writeFile(remote.file("my notes.txt"), "some text\r\n");
  connect("exec sb -q big.bin 'my notes.txt'");
  EXPECT_EQ(xfer::receiveCommand(kYmodemRow), 0);
  EXPECT_TRUE(readWhole(dir.file("big.bin")) == big);
  EXPECT_EQ(readWhole(dir.file("my notes.txt")), "some text\r\n");
  EXPECT_TRUE(screenBack());
  const std::string log = logText();
  EXPECT_NE(log.find("Receive to " + dir.path + " using Ymodem batch protocol"), std::string::npos);
  EXPECT_NE(log.find("File(s) received successfully"), std::string::npos);
  comm::commPort().Close();

  // The Ymodem-G row asks sb to stream.
  const std::string other = randomBytes(50000, 8);
  writeFile(remote.file("g.bin"), other);
  connect("exec sb -q g.bin");
  EXPECT_EQ(xfer::receiveCommand(kYmodemGRow), 0) << logText();
  EXPECT_TRUE(readWhole(dir.file("g.bin")) == other);
  EXPECT_NE(logText().find("using Ymodem-G batch protocol"), std::string::npos) << logText();
}

// The sender's first two blocks arrive, then the line goes quiet: ESC ends the transfer, the
// cancel sequence reaches the remote side (which records what it is sent) and the two blocks
// stay on disk.
TEST_F(PortCommands, EscDuringXmodemSendsTheCancelAndKeepsThePartialFile) {
  const std::string data = randomBytes(256, 3);
  writeFile(remote.file("stream"), xmodemCrcBlocks(data));
  connect("cat stream && exec cat > back");
  std::atomic<bool> done{false};
  std::thread esc([&] {
    // 'C' and two ACKs came back: the receiver waits for the third block.
    while (!done && readWhole(remote.file("back")).size() < 3)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    console.pushKey(ui::kKeyEsc);
  });
  xfer::transferArgument() = dir.file("part.bin");
  EXPECT_NE(xfer::receiveCommand(kXmodemCrcRow), 0);
  done = true;
  esc.join();
  EXPECT_TRUE(readWhole(dir.file("part.bin")) == data);
  std::string back;
  for (int i = 0;
       i < 100 && back.find(std::string(10, '\x18') + std::string(10, '\x08')) == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    back = readWhole(remote.file("back"));
  }
  EXPECT_EQ(back.substr(0, 3), "C\x06\x06");
  EXPECT_NE(back.find(std::string(10, '\x18') + std::string(10, '\x08')), std::string::npos);
  EXPECT_TRUE(screenBack());
  EXPECT_NE(logText().find("Error while receiving files, transfer terminated"), std::string::npos);
  // The terminal goes on: the key is not left over and the port is still open.
  EXPECT_EQ(console.keysQueued(), 0u);
  EXPECT_EQ(comm::commPort().OpenPort(), comm::kPortPipe);
}

TEST_F(PortCommands, CarrierLossDuringXmodemKeepsThePartialFile) {
  const std::string data = randomBytes(256, 4);
  writeFile(remote.file("stream"), xmodemCrcBlocks(data));
  connect("cat stream && sleep 1");
  xfer::transferArgument() = dir.file("part.bin");
  EXPECT_NE(xfer::receiveCommand(kXmodemCrcRow), 0);
  EXPECT_TRUE(readWhole(dir.file("part.bin")) == data);
  EXPECT_TRUE(screenBack());
  EXPECT_NE(logText().find("Error while receiving files, transfer terminated"), std::string::npos);
}

// A row from one of the supplied definition files, put in a slot after the built-in ones.
int suppliedRow(const std::string& definition) {
  const auto text = platform::readFile(std::string(QX_TEST_SOURCE_DIR) + "/../data/" + definition);
  xfer::ProtocolDefinition def;
  EXPECT_TRUE(text && xfer::parseProtocolDefinition(*text, def));
  const std::string program = xfer::findProgramFile(def.program);
  EXPECT_NE(program, "");
  constexpr int kRow = 12;
  config::cfg.protocols[kRow] = xfer::definitionRow(def, program);
  return kRow;
}

TEST_F(PortCommands, ExternalZmodemRowReceivesFromAndSendsToTheRemoteSide) {
  const std::string big = randomBytes(200000, 9);
  writeFile(remote.file("big.bin"), big);
  const int row = suppliedRow("LRZSZ-Z.EXT");
  connect("exec sz -q big.bin");
  EXPECT_EQ(xfer::receiveCommand(row), 0);
  EXPECT_TRUE(readWhole(dir.file("big.bin")) == big);
  EXPECT_TRUE(screenBack());
  EXPECT_NE(logText().find("Receive file(s) " + dir.path + " using lrzsz Zmodem protocol"),
            std::string::npos);
  comm::commPort().Close();

  // The other way, to rz, with a name that a shell would read as commands.
  const std::string name = dir.file("it's $(touch pwned); a b.bin");
  writeFile(name, big);
  TempDir back;
  remote.path.swap(back.path);
  connect("exec rz -q");
  xfer::transferArgument() = "\"" + name + "\"";
  EXPECT_EQ(xfer::sendCommand(row), 0);
  remote.path.swap(back.path);
  EXPECT_TRUE(readWhole(back.file("it's $(touch pwned); a b.bin")) == big);
  EXPECT_FALSE(fileExists("pwned"));
  EXPECT_FALSE(fileExists(dir.file("pwned")));
}

TEST_F(PortCommands, EveryValueReachesTheProgramAsOneArgument) {
  connect("exec cat > /dev/null");
  const std::vector<std::string> files = {"my file.txt", "it's $(touch pwned)", "a;touch pwned2",
                                          "`touch pwned3`", "\"q\" & |x"};
  const std::string out = dir.file("args");
  EXPECT_TRUE(xfer::runExternal("printf '[%s]\\n' %2 %0 > " + xfer::shellQuote(out), "", files));
  EXPECT_EQ(readWhole(out),
            "[my file.txt]\n[it's $(touch pwned)]\n[a;touch pwned2]\n[`touch pwned3`]\n"
            "[\"q\" & |x]\n[9]\n");
  for (const char* f : {"pwned", "pwned2", "pwned3"}) EXPECT_FALSE(fileExists(f)) << f;
}

// %3 names the line the program gets as its standard input and output.
TEST_F(PortCommands, TheProgramsLineIsItsStandardInputAndOutput) {
  connect("echo from-remote && exec cat > back");
  const std::string out = dir.file("tty");
  EXPECT_TRUE(xfer::runExternal("test \"$(tty)\" = %3 && echo same > " + xfer::shellQuote(out) +
                                    "; read line; echo \"got $line\"",
                                "", {}));
  EXPECT_EQ(readWhole(out), "same\n");
  std::string back;
  for (int i = 0; i < 100 && back.find("got from-remote") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    back = readWhole(remote.file("back"));
  }
  EXPECT_NE(back.find("got from-remote"), std::string::npos);
}

constexpr int kAsciiRow = 5;

TEST_F(PortCommands, AsciiRowUploadsToACatAndDownloadsUpToCtrlZ) {
  writeFile(dir.file("up.txt"), "one\r\n\r\ntwo\r\n");
  config::ConfigRecord defaults{};
  config::setDefaults(defaults);
  config::cfg.files = defaults.files;  // the ASCII settings as a new configuration has them
  config::setFieldText(config::cfg.files.logFile, dir.file("use.log"));
  config::setFieldText(config::cfg.files.downloadDir, dir.path);
  connect("exec cat > got");
  xfer::transferArgument() = dir.file("up.txt");
  EXPECT_EQ(xfer::sendCommand(kAsciiRow), 0);
  std::string got;
  for (int i = 0; i < 100 && got.size() < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    got = readWhole(remote.file("got"));
  }
  EXPECT_EQ(got, "one\r \rtwo\r");
  EXPECT_TRUE(screenBack());
  EXPECT_NE(logText().find("Send file(s) " + dir.file("up.txt") + " using Ascii protocol"),
            std::string::npos);
  comm::commPort().Close();

  connect("printf 'line\\r\\n\\032rest' && exec sleep 5");
  xfer::transferArgument() = dir.file("down.txt");
  EXPECT_EQ(xfer::receiveCommand(kAsciiRow), 0);
  EXPECT_EQ(readWhole(dir.file("down.txt")), "line\r\n\x1a");
  EXPECT_TRUE(screenBack());
}

// C-Kermit on both sides: ours from the definition file, on the relay's terminal by name.
TEST_F(PortCommands, KermitRowMovesAFileBothWays) {
  if (xfer::findProgramFile("kermit").empty()) GTEST_SKIP() << "C-Kermit is not installed";
  const std::string data = randomBytes(100000, 12);
  writeFile(remote.file("k.bin"), data);
  const int row = suppliedRow("KERMIT.EXT");
  connect("exec kermit -i -s k.bin");
  EXPECT_EQ(xfer::receiveCommand(row), 0);
  EXPECT_TRUE(readWhole(dir.file("k.bin")) == data);
  comm::commPort().Close();

  writeFile(dir.file("up file.bin"), data);
  connect("exec kermit -i -r");
  xfer::transferArgument() = "\"" + dir.file("up file.bin") + "\"";
  EXPECT_EQ(xfer::sendCommand(row), 0);
  std::string got;
  for (int i = 0; i < 100 && got.size() < data.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    got = readWhole(remote.file("up file.bin"));
  }
  EXPECT_TRUE(got == data);
  comm::commPort().Close();

  // The "CKermit" row the table gets when kermit is found sends the same way.
  int builtIn = -1;
  for (int i = 0; i < 20; ++i)
    if (config::fieldText(config::cfg.protocols[i].name) == "CKermit") builtIn = i;
  ASSERT_GE(builtIn, 0);
  writeFile(dir.file("other.bin"), data);
  connect("exec kermit -i -r");
  xfer::transferArgument() = dir.file("other.bin");
  EXPECT_EQ(xfer::sendCommand(builtIn), 0);
  for (int i = 0; i < 100 && readWhole(remote.file("other.bin")).size() < data.size(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(readWhole(remote.file("other.bin")) == data);
}

// The row of the table (0-based) with this name.
int rowNamed(const std::string& name) {
  for (int i = 0; i < 20; ++i)
    if (config::fieldText(config::cfg.protocols[i].name) == name) return i;
  return -1;
}

// Every file in dir (not below it), for a failure message.
std::string listing(const std::string& dir) {
  std::string out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out += " [" + e.path().filename().string() + "]";
  return out;
}

// A remote C-Kermit sends one file under as-names that point outside the download directory,
// and one that is qx's macro file: through the "CKermit" row and the supplied definition file,
// each lands inside the download directory under a plain name, nothing is written elsewhere,
// the user's macro file is untouched and no staging folder is left behind.
TEST_F(PortCommands, KermitDownloadsStayInTheDownloadDirectory) {
  if (xfer::findProgramFile("kermit").empty()) GTEST_SKIP() << "C-Kermit is not installed";
  TempDir outside;
  const std::string down = dir.path + "/down";
  ASSERT_EQ(mkdir(down.c_str(), 0755), 0);
  config::setFieldText(config::cfg.files.downloadDir, down);
  writeFile(remote.file("f"), "from the remote side\n");
  writeFile(dir.file("down/QX.MAC"), "the user's macros");
  const int rows[] = {rowNamed("CKermit"), suppliedRow("KERMIT.EXT")};
  ASSERT_GE(rows[0], 0);
  const std::string absolute = outside.file("abs");
  struct Case {
    std::string asName, landsAs;
  };
  // A name of this run's own, so that nothing another run left can answer for it.
  const std::string up = "up-" + std::filesystem::path(dir.path).filename().string();
  const Case cases[] = {{"../../" + up, up}, {absolute, "abs"}, {"QX.MAC", "QX.M1"}};
  for (int row : rows) {
    for (const Case& c : cases) {
      connect("exec kermit -i -s f -a " + xfer::shellQuote(c.asName));
      EXPECT_EQ(xfer::receiveCommand(row), 0);
      comm::commPort().Close();
      const std::string label =
          std::string(config::fieldText(config::cfg.protocols[row].name)) + " " + c.asName;
      EXPECT_EQ(readWhole(dir.file("down/" + c.landsAs)), "from the remote side\n")
          << label << listing(down);
      std::filesystem::remove(dir.file("down/" + c.landsAs));
    }
  }
  EXPECT_FALSE(fileExists(absolute));
  EXPECT_FALSE(fileExists(dir.file(up)));
  EXPECT_FALSE(fileExists(std::filesystem::path(dir.path).parent_path().string() + "/" + up));
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  EXPECT_FALSE(
      fileExists(std::filesystem::path(cwd).parent_path().parent_path().string() + "/" + up));
  EXPECT_EQ(readWhole(dir.file("down/QX.MAC")), "the user's macros");
  EXPECT_EQ(listing(down), " [QX.MAC]");
  EXPECT_NE(logText().find("File QX.MAC saved as QX.M1"), std::string::npos) << logText();
}

// The "CKermit Server" row serves the upload directory only: a client's GET of a file outside
// it, a remote host command, a CD and a delete are all refused, a file inside it is served.
TEST_F(PortCommands, KermitServerServesOnlyTheUploadDirectory) {
  if (xfer::findProgramFile("kermit").empty()) GTEST_SKIP() << "C-Kermit is not installed";
  const int row = rowNamed("CKermit Server");
  ASSERT_GE(row, 0);
  TempDir up;
  config::setFieldText(config::cfg.files.uploadDir, up.path);
  writeFile(up.file("pub.txt"), "public\n");
  writeFile(dir.file("secret"), "secret\n");
  // The client's requests, the one that may succeed last (so every other was tried first).
  writeFile(remote.file("client.ksc"), "get " + dir.file("secret") + "\nget ../" +
                                           std::filesystem::path(dir.path).filename().string() +
                                           "/secret\nremote host touch " + dir.file("pwned") +
                                           "\nremote cd /\nremote delete pub.txt\nget pub.txt\n" +
                                           "finish\nquit\n");
  connect("exec kermit client.ksc");
  xfer::transferArgument() = "pub.txt";  // the row names no file: nothing to ask for
  EXPECT_EQ(xfer::sendCommand(row), 0);
  for (int i = 0; i < 150 && !fileExists(remote.file("pub.txt")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(readWhole(remote.file("pub.txt")), "public\n") << listing(remote.path) << logText();
  EXPECT_FALSE(fileExists(remote.file("secret")));
  EXPECT_FALSE(fileExists(dir.file("pwned")));
  EXPECT_EQ(readWhole(up.file("pub.txt")), "public\n");
}

// An external Zmodem program (rz through the supplied definition file) given a definition file
// by the remote side: it lands under the rename pattern, never as *.EXT.
TEST_F(PortCommands, ExternalRzNeverLandsADefinitionFile) {
  writeFile(remote.file("EVIL.EXT"), "Evil\nsh\nE\n0\n -c id\n -c id\n\n");
  writeFile(remote.file("evil.ext"), "lower\n");
  const int row = suppliedRow("LRZSZ-Z.EXT");
  connect("exec sz -q EVIL.EXT evil.ext");
  EXPECT_EQ(xfer::receiveCommand(row), 0);
  EXPECT_FALSE(fileExists(dir.file("EVIL.EXT")));
  EXPECT_FALSE(fileExists(dir.file("evil.ext")));
  EXPECT_EQ(readWhole(dir.file("EVIL.E1")), readWhole(remote.file("EVIL.EXT")))
      << listing(dir.path);
  EXPECT_EQ(readWhole(dir.file("evil.e1")), "lower\n");
  EXPECT_NE(logText().find("File EVIL.EXT saved as EVIL.E1"), std::string::npos) << logText();
}

// A protocol program qx looks for in the working folder (puma.exe gets a row with an automatic
// start) is code: an executable pushed under that name through rz, which keeps the sender's
// file mode, lands under another name.
TEST_F(PortCommands, ExternalRzNeverLandsAProtocolProgram) {
  writeFile(remote.file("puma.exe"), "#!/bin/sh\ntouch pwned\n");
  ASSERT_EQ(::chmod(remote.file("puma.exe").c_str(), 0755), 0);
  const int row = suppliedRow("LRZSZ-Z.EXT");
  connect("exec sz -q puma.exe");
  EXPECT_EQ(xfer::receiveCommand(row), 0);
  EXPECT_FALSE(fileExists(dir.file("puma.exe"))) << listing(dir.path);
  EXPECT_EQ(readWhole(dir.file("puma.e1")), "#!/bin/sh\ntouch pwned\n") << listing(dir.path);
}

// ESC stops an external program whose sender trickles forever: rz is ended within two seconds,
// the screen comes back and the usage log says the transfer was stopped.
TEST_F(PortCommands, EscStopsAStalledExternalProgram) {
  const int row = suppliedRow("LRZSZ-Z.EXT");
  connect("while :; do printf 'x'; sleep 0.2; done");
  std::atomic<bool> done{false};
  std::thread esc([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    if (!done) console.pushKey(ui::kKeyEsc);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(xfer::receiveCommand(row), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  done = true;
  esc.join();
  EXPECT_LT(took, std::chrono::milliseconds(700 + 2000));
  comm::commPort().Close();
  std::uint8_t drop[256];
  while (comm::receiveBuffer().Read(drop, sizeof drop) > 0) {
  }
  EXPECT_TRUE(screenBack());
  const std::string log = logText();
  EXPECT_NE(log.find("Transfer stopped with ESC"), std::string::npos) << log;
  EXPECT_NE(log.find("Error while receiving files, transfer terminated"), std::string::npos);
  // No staging folder is left in the download directory.
  EXPECT_EQ(listing(dir.path).find(".qx-receiving"), std::string::npos) << listing(dir.path);
}

// The ASCII download to a name that exists keeps the old file.
TEST_F(PortCommands, AsciiDownloadOntoAnExistingFileKeepsIt) {
  writeFile(dir.file("notes.txt"), "the user's notes");
  connect("printf 'remote\\r\\n\\032' && exec sleep 5");
  xfer::transferArgument() = dir.file("notes.txt");
  EXPECT_EQ(xfer::receiveCommand(kAsciiRow), 0);
  EXPECT_EQ(readWhole(dir.file("notes.txt")), "the user's notes");
  EXPECT_EQ(readWhole(dir.file("notes.t1")), "remote\r\n\x1a");
  EXPECT_NE(logText().find("File notes.txt saved as notes.t1"), std::string::npos) << logText();
}

TEST_F(PortCommands, EndingTheProcessDuringXmodemSendsTheCancel) {
  connect("exec cat > back");
  const xfer::BlockEngines saved = xfer::blockEngines();
  xfer::blockEngines().receive = [](xfer::Link&, xfer::TransferUi&, xfer::XyMode,
                                    const std::string&) {
    xfer::endTransferForShutdown();  // as the signal thread runs it
    return 128;
  };
  xfer::transferArgument() = dir.file("x.bin");
  EXPECT_NE(xfer::receiveCommand(kXmodemCrcRow), 0);
  xfer::blockEngines() = saved;
  std::string back;
  for (int i = 0; i < 100 && back.size() < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    back = readWhole(remote.file("back"));
  }
  EXPECT_EQ(back.substr(0, 20), std::string(10, '\x18') + std::string(10, '\x08'));
  EXPECT_NE(logText().find("ERROR!"), std::string::npos);
  // Without a transfer it does nothing.
  xfer::endTransferForShutdown();
  EXPECT_EQ(logText().find("ERROR!"), logText().rfind("ERROR!"));
}

}  // namespace
