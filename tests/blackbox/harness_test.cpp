// The black-box harness itself: a server and its working directory end with
// the test program that started them, also when that program is killed; a
// request whose answer never ends fails at its deadline.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/blackbox/blackbox.h"

namespace {

// Neither running nor waiting to be reaped: a zombie has ended too.
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const auto paren = text.rfind(") ");
  return paren != std::string::npos && text.compare(paren + 2, 1, "Z") == 0;
}

TEST(Harness, AKilledTestProgramTakesItsServerAndDirectoryAlong) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {  // the test program that will be killed
    ::close(report[0]);
    try {
      const blackbox::Server server = blackbox::Server::Start();
      const std::string line = std::to_string(server.Pid()) + " " + server.Dir() + "\n";
      if (::write(report[1], line.data(), line.size()) > 0) ::pause();
    } catch (...) {
    }
    ::_exit(1);
  }
  ::close(report[1]);
  std::string line;
  char ch;
  while (::read(report[0], &ch, 1) == 1 && ch != '\n') line += ch;
  ::close(report[0]);
  ::kill(program, SIGKILL);
  ASSERT_EQ(::waitpid(program, nullptr, 0), program);

  pid_t server = 0;
  std::string dir;
  std::istringstream(line) >> server >> dir;
  ASSERT_GT(server, 0) << "the server did not start";
  ASSERT_FALSE(dir.empty());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((!Ended(server) || std::filesystem::exists(dir)) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(Ended(server)) << "server " << server << " still runs";
  EXPECT_FALSE(std::filesystem::exists(dir)) << dir << " is still there";
}

// A listener on a free loopback port that answers one request with a
// chunked body that never ends, until its reader goes.
class EndlessAnswer {
 public:
  EndlessAnswer() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("no listener");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~EndlessAnswer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  int Port() const { return port_; }

 private:
  void Serve() {
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    bool open = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) > 0;
    while (open) {
      open = ::send(fd, "1\r\nx\r\n", 6, MSG_NOSIGNAL) > 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd);
  }

  int listener_;
  int port_ = 0;
  std::thread thread_;
};

TEST(Harness, AnAnswerThatNeverEndsFailsTheRequestAtItsDeadline) {
  EndlessAnswer endless;
  blackbox::Client c(endless.Port());
  c.SetDeadline(std::chrono::seconds(2));
  try {
    c.Get("/export/csv");
    ADD_FAILURE() << "the request came back";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), testing::HasSubstr("\"GET /export/csv HTTP/1.1\""));
    EXPECT_THAT(e.what(),
                testing::HasSubstr("(deadline 2.0 s): no whole answer before the deadline"));
  }
}

}  // namespace
