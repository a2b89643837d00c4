// The black-box harness itself: a server and its working directory end with
// the test program that started them, also when that program is killed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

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

}  // namespace
