#include "platform/status_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

using platform::StatusSocketServer;
using CreateResult = StatusSocketServer::CreateResult;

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

// Everything the client has been sent so far.
std::string drain(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

class StatusSocket : public ::testing::Test {
 protected:
  void TearDown() override { unlink(path.c_str()); }
  std::string path = "/tmp/qxstatus-test-" + std::to_string(getpid());
};

TEST_F(StatusSocket, ClientsComeAndGo) {
  StatusSocketServer server;
  ASSERT_EQ(server.create(path), CreateResult::kOk);
  EXPECT_FALSE(server.send("x", 1));  // nobody there
  int a = connectTo(path);
  ASSERT_GE(a, 0);
  ASSERT_TRUE(server.poll());
  ASSERT_TRUE(server.send("hello", 5));
  EXPECT_EQ(drain(a), "hello");
  close(a);
  EXPECT_FALSE(server.connected());
  int b = connectTo(path);
  ASSERT_GE(b, 0);
  ASSERT_TRUE(server.poll());
  EXPECT_TRUE(server.send("again", 5));
  EXPECT_EQ(drain(b), "again");
  close(b);
  server.close();
  EXPECT_FALSE(exists(path));
}

TEST_F(StatusSocket, ASlowClientLosesRecordsNotTheOthersAndNeverBlocks) {
  StatusSocketServer server;
  ASSERT_EQ(server.create(path), CreateResult::kOk);
  int slow = connectTo(path);  // connects first and never reads
  int fast = connectTo(path);
  int third = connectTo(path);
  ASSERT_GE(slow, 0);
  ASSERT_GE(fast, 0);
  ASSERT_GE(third, 0);
  server.poll();
  EXPECT_EQ(server.clients(), 3u);

  // Far more than a socket buffer holds: every send returns at once.
  const std::string record(100, 'r');
  std::string fastGot, thirdGot;
  for (int i = 0; i < 20000; ++i) {
    EXPECT_TRUE(server.send(record.data(), record.size()));
    if (i % 50 == 0) {
      fastGot += drain(fast);
      thirdGot += drain(third);
    }
  }
  fastGot += drain(fast);
  thirdGot += drain(third);
  EXPECT_EQ(fastGot.size(), 20000u * record.size());
  EXPECT_EQ(thirdGot.size(), 20000u * record.size());
  EXPECT_GT(server.lostRecords(), 0u);
  // The slow one gets whole records only: once it reads, the rest of the record it took in
  // part comes first, then the next record.
  std::string slowGot = drain(slow);
  ASSERT_TRUE(server.send("0123456789", 10));
  slowGot += drain(slow);
  ASSERT_GE(slowGot.size(), 10u);
  EXPECT_EQ(slowGot.substr(slowGot.size() - 10), "0123456789");
  slowGot.resize(slowGot.size() - 10);
  EXPECT_EQ(slowGot.size() % record.size(), 0u);
  EXPECT_EQ(slowGot.find_first_not_of('r'), std::string::npos);
  EXPECT_EQ(drain(fast), "0123456789");
  close(slow);
  close(fast);
  close(third);
  EXPECT_FALSE(server.connected());
}

TEST_F(StatusSocket, ClientsBeyondTheLimitAreClosed) {
  StatusSocketServer server;
  ASSERT_EQ(server.create(path), CreateResult::kOk);
  std::vector<int> fds;
  for (std::size_t i = 0; i < StatusSocketServer::kMaxClients + 2; ++i) {
    fds.push_back(connectTo(path));
    server.poll();
  }
  EXPECT_EQ(server.clients(), StatusSocketServer::kMaxClients);
  char c;
  EXPECT_EQ(recv(fds.back(), &c, 1, 0), 0);  // told at once, not left hanging
  for (int fd : fds) close(fd);
}

TEST_F(StatusSocket, ALiveServersPathIsNotTakenOverAStaleOneIs) {
  StatusSocketServer first;
  ASSERT_EQ(first.create(path), CreateResult::kOk);
  StatusSocketServer second;
  EXPECT_EQ(second.create(path), CreateResult::kInUse);
  // The first still serves at its path, and the second's close leaves the file alone.
  second.close();
  ASSERT_TRUE(exists(path));
  int a = connectTo(path);
  ASSERT_GE(a, 0);
  EXPECT_TRUE(first.poll());
  close(a);
  first.close();
  EXPECT_FALSE(exists(path));

  // A socket file nobody serves (a run that ended without cleaning up) is replaced.
  int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(stale);
  ASSERT_TRUE(exists(path));
  StatusSocketServer third;
  EXPECT_EQ(third.create(path), CreateResult::kOk);
  third.close();

  // Another kind of file is never replaced.
  close(open(path.c_str(), O_CREAT | O_WRONLY, 0600));
  StatusSocketServer fourth;
  EXPECT_EQ(fourth.create(path), CreateResult::kFailed);
  EXPECT_TRUE(exists(path));
}

}  // namespace
