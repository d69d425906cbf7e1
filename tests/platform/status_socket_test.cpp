#include "platform/status_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

int connectTo(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(StatusSocket, OneClientAtATimeAndReconnect) {
  std::string path = "/tmp/qxstatus-test-" + std::to_string(getpid());
  platform::StatusSocketServer server;
  ASSERT_TRUE(server.create(path));
  EXPECT_FALSE(server.send("x", 1));  // nobody there
  int a = connectTo(path);
  ASSERT_GE(a, 0);
  ASSERT_TRUE(server.poll());
  ASSERT_TRUE(server.send("hello", 5));
  char buf[16] = {};
  ASSERT_EQ(read(a, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "hello");
  close(a);
  EXPECT_FALSE(server.connected());
  int b = connectTo(path);
  ASSERT_GE(b, 0);
  ASSERT_TRUE(server.poll());
  EXPECT_TRUE(server.send("again", 5));
  ASSERT_EQ(read(b, buf, sizeof buf), 5);
  close(b);
  server.close();
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

}  // namespace
