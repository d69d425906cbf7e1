/*
 * Runs a table of modem addresses through parseNetAddress. For each address that parses, it checks
 * the kind, host, port and the path or command that were filled in.
 */
#include <gtest/gtest.h>

#include "platform/netmodem.h"

namespace {

using platform::NetKind;

TEST(NetAddress, Forms) {
  struct Case {
    const char* address;
    bool ok;
    NetKind kind;
    const char* host;
    const char* port;
    const char* pathOrCommand;
  };
  const Case cases[] = {
      {"bbs.example.org:2323", true, NetKind::Telnet, "bbs.example.org", "2323", ""},
      {"telnet://bbs.example.org", true, NetKind::Telnet, "bbs.example.org", "23", ""},
      {"telnet://[::1]:2323", true, NetKind::Telnet, "::1", "2323", ""},
      {"telnet://[::1]", true, NetKind::Telnet, "::1", "23", ""},
      {"raw://10.0.0.1:5000", true, NetKind::Raw, "10.0.0.1", "5000", ""},
      {"raw://10.0.0.1", false, NetKind::Raw, "", "", ""},
      {"/run/modem.sock", true, NetKind::Unix, "", "", "/run/modem.sock"},
      {"./modem", true, NetKind::Unix, "", "", "./modem"},
      {"exec:sz -b file", true, NetKind::Exec, "", "", "sz -b file"},
      {"exec:  ", false, NetKind::Exec, "", "", ""},
      {"bbs.example.org", true, NetKind::Telnet, "bbs.example.org", "23", ""},
      {"host:notaport", false, NetKind::Telnet, "", "", ""},
      {"", false, NetKind::Telnet, "", "", ""},
  };
  for (const Case& c : cases) {
    platform::NetAddress a;
    ASSERT_EQ(platform::parseNetAddress(c.address, &a), c.ok) << c.address;
    // When parsing fails, no fields are compared.
    if (!c.ok) continue;
    EXPECT_EQ(a.kind, c.kind) << c.address;
    EXPECT_EQ(a.host, c.host) << c.address;
    EXPECT_EQ(a.port, c.port) << c.address;
    // Exec addresses keep their text in command and Unix ones in path, so the last column is
    // compared with whichever field applies.
    EXPECT_EQ(a.kind == NetKind::Exec ? a.command : a.path, c.pathOrCommand) << c.address;
  }
}

}  // namespace
