/*
 * Runs a server binary as a child process in a directory of its own and talks HTTP/1.1 to it over
 * loopback. Server::Start writes the configuration, forks, hands the directory to a reaper process
 * and polls until the child itself holds the listening port; Stop and the destructor undo this in
 * reverse. Client builds each request as text, SendRaw carries it over a new connection,
 * ParseResponse splits the answer, and Remember updates the cookies for the next request. Waiting
 * on a Client's sockets goes through Wait, which applies one deadline to a whole request and a
 * shorter limit to silence. The remaining helpers decompress gzip, encode forms and drive the
 * account pages through Client.
 */
#include "tests/blackbox/blackbox.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "internal/common/text.h"

namespace blackbox {
namespace fs = std::filesystem;
namespace {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // std::tolower is undefined for negative values, so bytes above 127 have to become unsigned
    // char first.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A file that cannot be opened gives "", so a log that does not exist yet reads as empty.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Starts the reaper script with its standard input on a socket whose other
// end is returned (or -1): the reaper sees the end of input once this
// process is gone. In a session of its own, away from signals to our group.
int StartReaper() {
  int ends[2];
  // Close-on-exec keeps the returned end out of programs executed later; a copy held there would
  // put off the end of input that the reaper waits for. The copy dup2 makes on descriptor 0 does
  // not carry the flag.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  std::string shell = "/bin/sh", script = PUMPWISE_REAPER_SCRIPT;
  char* argv[] = {shell.data(), script.data(), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (::dup2(ends[0], 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0) ::_exit(127);
    ::setsid();
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  ::close(ends[0]);
  if (pid < 0) {
    ::close(ends[1]);
    return -1;
  }
  return ends[1];
}

// Hands a server's working directory to this process's reaper, started on
// first use; a forked test process starts its own.
void LeaveToReaper(pid_t server, const std::string& dir) {
  // A fork copies these statics, so the stored pid, not the descriptor, tells whether the reaper
  // belongs to this process.
  static pid_t owner = 0;
  static int reaper = -1;
  if (owner != ::getpid()) {
    if (reaper >= 0) ::close(reaper);  // the parent's
    reaper = StartReaper();
    owner = ::getpid();
  }
  // One line for each server, such as "4711 /tmp/pumpwise-bb-a1B2c3".
  const std::string line = std::to_string(server) + " " + dir + "\n";
  // MSG_NOSIGNAL turns a reaper that has gone into an error here instead of a SIGPIPE that would
  // end the test program.
  if (reaper < 0 || ::send(reaper, line.data(), line.size(), MSG_NOSIGNAL) < 0) {
    std::fprintf(stderr, "blackbox: no reaper for %s\n", dir.c_str());
  }
}

using SteadyClock = std::chrono::steady_clock;

// How long a connection may stay silent before its answer is taken as it stands.
constexpr std::chrono::seconds kSilence{30};

// Closes the descriptor on every way out of a scope, exceptions included. It must stay the sole
// owner: a copy would close the same number twice.
struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

enum class Ready { Yes, Silent, Deadline };

// Waits until `fd` is ready for `events` (or has failed, for the next call to
// report), for kSilence at most and never past `deadline`.
Ready Wait(int fd, short events, SteadyClock::time_point deadline) {
  // Counted from this call, so a caller that waits again after each piece of data restarts the
  // silence limit, while `deadline` stays fixed.
  const auto silentAt = SteadyClock::now() + kSilence;
  while (true) {
    const auto now = SteadyClock::now();
    if (now >= deadline) return Ready::Deadline;
    if (now >= silentAt) return Ready::Silent;
    // Rounded up: 0.4 ms left becomes 1 ms. Rounded down it would be 0, and the loop would spin
    // until the time had passed.
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(std::min(deadline, silentAt) - now);
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(wait.count()));
    // A timeout (0) or an interrupted poll goes round again, and the checks at the top decide what
    // it means.
    if (n > 0 || (n < 0 && errno != EINTR)) return Ready::Yes;
  }
}

bool Retry(int err) {
  return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

// Cuts to tenths without rounding: 1250 ms gives "1.2 s".
std::string Seconds(std::chrono::milliseconds d) {
  return std::to_string(d.count() / 1000) + "." + std::to_string(d.count() % 1000 / 100) + " s";
}

}  // namespace

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  // These limits serve callers that use blocking calls on the socket. SendRaw and ReadFrom pass
  // MSG_DONTWAIT and take their limits from Wait.
  timeval tv{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return fd;
}

std::string BinaryPath(std::string_view name) {
  const char* dir = std::getenv("PUMPWISE_BUILD_DIR");
  // Must be absolute, because the child changes its directory before execve and would look up
  // "build/pumpwise" there. An empty PUMPWISE_BUILD_DIR counts as unset.
  return fs::absolute(fs::path(dir && *dir ? dir : "build") / std::string(name)).string();
}

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname below reads back its choice.
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("no free port");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Makes a real connection and drops it, so the server sees a client that sends nothing.
bool PortOpen(int port) {
  const int fd = Connect(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The inode of a socket listening on `port` (IPv4 or IPv6, any address), or "".
std::string ListenerInode(int port) {
  char want[8];
  // The tables show ports as four upper-case hex digits: 8081 becomes ":1F91". The colon keeps
  // digits of the address from matching.
  std::snprintf(want, sizeof want, ":%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream tcp(table);
    std::string line;
    std::getline(tcp, line);  // column names
    while (std::getline(tcp, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      // Both queue sizes form one blank-free token, and so do the timer fields, which makes the
      // inode the tenth.
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      // 0A is the listening state. Without this test, accepted connections would match too, since
      // they share the listener's local port.
      if (state == "0A" && local.ends_with(want)) return inode;
    }
  }
  return "";
}

// Whether the listener on `port` is a socket of process `pid`: a port picked
// free can be taken by another test's server before ours binds it.
bool ListensOn(pid_t pid, int port) {
  const std::string inode = ListenerInode(port);
  if (inode.empty()) return false;
  const std::string want = "socket:[" + inode + "]";
  std::error_code ec;
  // With an error code, a /proc directory that cannot be opened gives an empty range, so a process
  // already gone yields false.
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    // A descriptor closed during the scan gives an empty path, which matches nothing.
    if (fs::read_symlink(fd.path(), link_ec).string() == want) return true;
  }
  return false;
}

Server Server::Start(ServerOptions options) {
  // From here on a throw destroys `s`, which stops a child already started and removes the
  // directory.
  Server s;
  char tmpl[] = "/tmp/pumpwise-bb-XXXXXX";
  if (!options.work_dir.empty()) {
    s.dir_ = options.work_dir;
  } else if (::mkdtemp(tmpl) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  } else {
    s.dir_ = tmpl;
  }
  // Only a port picked here can be swapped for another after a clash; a given, raw or default one
  // would be the same on the next try.
  const bool pickedPort = !options.port && options.write_config && !options.raw_config;
  s.port_ = options.port ? options.port : pickedPort ? FreePort() : 8081;

  std::vector<std::pair<std::string, std::string>> env;
  for (const char* name : {"PATH", "HOME", "TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(name)) env.emplace_back(name, v);
  }
  if (options.write_config) {
    std::string text = options.raw_config
                           ? options.config_extra
                           : "server:\n  host: 127.0.0.1\n  port: " + std::to_string(s.port_) +
                                 "\n" + options.config_extra;
    const std::string path = s.dir_ + "/" + options.config_name;
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // child starts.
    std::ofstream(path) << text;
    env.emplace_back("PUMPWISE_CONFIG_PATH", path);
  }
  for (const auto& e : options.env) env.push_back(e);
  if (options.copy_static) {
    const char* src = std::getenv("PUMPWISE_SOURCE_DIR");
    fs::copy(fs::path(src ? src : ".") / "static", fs::path(s.dir_) / "static",
             fs::copy_options::recursive);
  }

  const std::string binary = BinaryPath(options.binary);
  // Checked before the fork, because a failed execve in the child would show merely as exit status
  // 127.
  if (::access(binary.c_str(), X_OK) != 0) {
    throw std::runtime_error("no program at " + binary + " (is PUMPWISE_BUILD_DIR set?)");
  }
  std::vector<std::string> envText;
  for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
  // Holds pointers into envText, which must not grow or change from here until execve.
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Built before the fork: allocating memory in the child could hang if another thread held the
  // allocator's lock at that moment.
  const std::string errPath = s.dir_ + "/stderr.log";
  const std::string outPath = s.dir_ + "/stdout.log";

  // Read before the fork, as getpid() in the child would give the child's own number.
  const pid_t parent = ::getpid();
  s.pid_ = ::fork();
  if (s.pid_ < 0) throw std::runtime_error("fork failed");
  if (s.pid_ == 0) {
    // Dies with the test program, even a crashed one; a parent already gone
    // before the signal was armed shows in getppid().
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    if (::chdir(s.dir_.c_str()) != 0) ::_exit(127);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(err, 2);
    ::dup2(out, 1);
    ::dup2(in, 0);
    char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
    ::execve(binary.c_str(), argv, envp.data());
    ::_exit(127);
  }
  // Done before the wait below, so the reaper knows the directory even if the test program dies
  // while the server is starting.
  LeaveToReaper(s.pid_, s.dir_);
  if (options.wait_listening) {
    const auto deadline = std::chrono::steady_clock::now() + options.start_timeout;
    // A successful connection alone could have reached another test's server on this port; the
    // second check ties the listener to our child.
    while (!PortOpen(s.port_) || !ListensOn(s.pid_, s.port_)) {
      // Running() also records the exit status, so Stop will not print the log that the exception
      // already carries.
      if (!s.Running()) {
        // Another process took the free port first: try again on a new one.
        if (pickedPort && s.Log().find("address already in use") != std::string::npos &&
            options.port_attempts > 1) {
          // With port_attempts at 5, four failures each start again with one less; at 1 the fifth
          // failure is thrown.
          --options.port_attempts;
          return Start(std::move(options));
        }
        throw std::runtime_error("pumpwise ended before listening:\n" + s.Log());
      }
      if (std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error("pumpwise did not listen in time:\n" + s.Log());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return s;
}

// The source is left with pid -1 and no directory, so its destructor neither signals the process
// nor removes files the new object owns.
Server::Server(Server&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      port_(o.port_),
      dir_(std::exchange(o.dir_, "")),
      status_(o.status_) {}

// The process has to end before its directory goes: it may still be writing there, and Stop may
// read its log from there.
Server::~Server() {
  Stop();
  if (!dir_.empty()) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
}

std::chrono::nanoseconds Server::CpuTime() const {
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string text;
  if (pid_ < 0 || !std::getline(stat, text)) return {};
  // The name in parentheses may hold blanks: count fields after its end.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long long ticks = 0;
  // The first field after the name is number 3, the process state, so counting starts there.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stoll(field);  // utime, stime
  }
  // Multiplied before dividing to keep fractions of a second: 17 ticks at 100 per second give 170
  // ms.
  return std::chrono::nanoseconds(ticks * 1'000'000'000 / ::sysconf(_SC_CLK_TCK));
}

std::string Server::Log() const {
  return ReadFile(dir_ + "/stderr.log");
}
std::string Server::Stdout() const {
  return ReadFile(dir_ + "/stdout.log");
}

bool Server::Running() {
  // An exit can be collected just once, and the kernel may reuse the pid afterwards, so a known
  // status ends the matter here.
  if (pid_ < 0 || status_) return false;
  int st = 0;
  const pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r == 0) return true;
  // Shell convention: exit code 3 stays 3, death by SIGKILL (9) becomes 137.
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return false;
}

std::optional<int> Server::WaitExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Running()) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Also answers after Stop: pid_ is then -1, but the status stays stored.
  return status_;
}

void Server::Stop() {
  if (pid_ < 0) return;
  // Must be read before Running(), which stores the status itself; afterwards an exit found just
  // now would look like one already seen.
  const bool exitSeen = status_.has_value();
  if (!Running() && !exitSeen) {
    // A server that ended by itself while its test ran: its log tells why.
    std::fprintf(stderr,
                 "blackbox: server %d on port %d ended by itself (status %d); its log:\n%s\n", pid_,
                 port_, status_.value_or(-1), Log().c_str());
  }
  if (Running()) {
    ::kill(pid_, SIGTERM);
    // Ten seconds to shut down in order, then SIGKILL and up to ten more to collect the exit.
    if (!WaitExit(std::chrono::seconds(10))) {
      ::kill(pid_, SIGKILL);
      WaitExit(std::chrono::seconds(10));
    }
  }
  // Makes a second Stop, such as the destructor's, do nothing and keeps a pid that may be reused
  // from being signalled.
  pid_ = -1;
}

std::string Response::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (SameName(k, name)) return v;
  }
  return "";
}

// Keeps repeated headers apart and in order; Remember relies on this, as each cookie comes in its
// own Set-Cookie line.
std::vector<std::string> Response::Headers(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers) {
    if (SameName(k, name)) out.push_back(v);
  }
  return out;
}

Response ParseResponse(std::string_view raw, bool head) {
  Response res;
  // Without a blank line the whole input is read as status line and headers, and the body stays
  // empty.
  const std::size_t end = raw.find("\r\n\r\n");
  std::string_view head_text = raw.substr(0, end);
  std::string_view rest = end == std::string_view::npos ? "" : raw.substr(end + 4);
  std::size_t lineEnd = head_text.find("\r\n");
  std::string_view status = head_text.substr(0, lineEnd);
  // "HTTP/1.1 " takes nine characters, so the code is at 9 to 11. A shorter line leaves the status
  // 0.
  if (status.size() >= 12) res.status = std::atoi(std::string(status.substr(9, 3)).c_str());
  // lineEnd is the length of the line at the front of head_text. Each pass drops that line with
  // its CRLF; the last header has no CRLF after it, gives npos and so ends the loop once handled.
  while (lineEnd != std::string_view::npos) {
    head_text.remove_prefix(lineEnd + 2);
    lineEnd = head_text.find("\r\n");
    std::string_view line = head_text.substr(0, lineEnd);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    res.headers.emplace_back(std::string(line.substr(0, colon)),
                             std::string(Trim(line.substr(colon + 1))));
  }
  // Such answers have no body even when they state a Content-Length, as a HEAD answer may.
  if (head || res.status == 304 || res.status == 204) return res;
  if (SameName(res.Header("Transfer-Encoding"), "chunked")) {
    while (!rest.empty()) {
      const std::size_t crlf = rest.find("\r\n");
      // Sizes are hexadecimal: "1a" means 26 bytes. Parsing stops at the first other character, so
      // an extension after ";" is ignored; no digits at all makes stoul throw.
      const std::size_t n = std::stoul(std::string(rest.substr(0, crlf)), nullptr, 16);
      if (n == 0) break;
      res.body.append(rest.substr(crlf + 2, n));
      // Drops size line, data and closing CRLF: for "5\r\nhello\r\n" that is 1 + 2 + 5 + 2 = 10
      // bytes. The minimum covers a chunk cut off early.
      rest.remove_prefix(std::min(rest.size(), crlf + 2 + n + 2));
    }
  } else if (std::string cl = res.Header("Content-Length"); !cl.empty()) {
    // Bytes past the stated length are dropped; an answer cut short gives a shorter body without
    // an error.
    res.body = std::string(rest.substr(0, std::stoul(cl)));
  } else {
    res.body = std::string(rest);
  }
  return res;
}

std::string ReadFrom(int fd, std::chrono::steady_clock::time_point deadline, std::string_view what,
                     const std::function<bool(std::string_view)>& whole) {
  if (fd < 0) return "";
  std::string answer;
  char buf[65536];
  // `whole` is asked before the first read as well, so it must cope with an empty answer.
  while (!whole || !whole(answer)) {
    const Ready ready = Wait(fd, POLLIN, deadline);
    if (ready == Ready::Deadline) {
      throw std::runtime_error("blackbox: " + std::string(what) +
                               ": no whole answer before the deadline (" +
                               std::to_string(answer.size()) + " bytes came)");
    }
    if (ready == Ready::Silent) break;  // taken as it stands, as a closed connection
    // Even after poll reports data, a blocking recv could wait and overrun the deadline; this way
    // it returns EAGAIN and the loop waits again.
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && Retry(errno)) continue;
    if (n <= 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
    // Tested after appending, so memory use passes the limit by one buffer at most.
    if (answer.size() > kMaxAnswerBytes) {
      throw std::runtime_error("blackbox: " + std::string(what) + ": answer longer than " +
                               std::to_string(kMaxAnswerBytes >> 20) + " MiB");
    }
  }
  return answer;
}

std::string Client::SendRaw(std::string_view raw) {
  // Taken before connecting, so connecting, sending and reading share one allowance.
  const auto deadline = SteadyClock::now() + deadline_;
  const int fd = Connect(port_);
  if (fd < 0) throw std::runtime_error("cannot connect to port " + std::to_string(port_));
  const FdCloser closer{fd};
  // Names the request in errors by its first line, cut to 200 characters, as in "GET /dashboard
  // HTTP/1.1" to port 40123 (deadline 60.0 s).
  const std::string what =
      "\"" + std::string(raw.substr(0, std::min(raw.find("\r\n"), std::size_t(200)))) +
      "\" to port " + std::to_string(port_) + " (deadline " + Seconds(deadline_) + ")";
  std::size_t sent = 0;
  while (sent < raw.size()) {
    // Silence does not end sending: the send below then reports EAGAIN and the loop goes on until
    // the deadline.
    if (Wait(fd, POLLOUT, deadline) == Ready::Deadline) {
      throw std::runtime_error("blackbox: " + what + ": not sent before the deadline");
    }
    const ssize_t n = ::send(fd, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && Retry(errno)) continue;
    // A server may answer and close before taking the whole request, so a failed send still goes
    // on to read what came.
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  return ReadFrom(fd, deadline, what);
}

Response Client::Send(std::string_view method, std::string_view target,
                      const std::vector<std::pair<std::string, std::string>>& headers,
                      std::string_view body) {
  std::string req = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  // ReadFrom is called without `whole`, so it needs the server to close the connection to know
  // that the answer is over.
  req += "Host: 127.0.0.1:" + std::to_string(port_) + "\r\nConnection: close\r\n";
  bool hasCookie = false;
  for (const auto& [k, v] : headers) {
    req += k + ": " + v + "\r\n";
    // A Cookie header from the caller replaces the stored cookies for this request, which lets a
    // test send a forged or stale one.
    hasCookie = hasCookie || SameName(k, "Cookie");
  }
  if (!hasCookie && !cookies_.empty()) {
    std::string line;
    for (const auto& [k, v] : cookies_) line += (line.empty() ? "" : "; ") + k + "=" + v;
    req += "Cookie: " + line + "\r\n";
  }
  // A POST without a body still states length 0, while other methods leave the header out.
  if (!body.empty() || method == "POST")
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  req += "\r\n";
  req += body;
  Response res = ParseResponse(SendRaw(req), method == "HEAD");
  // Redirects are not followed, but their cookies are kept here, ready for the caller's next
  // request.
  Remember(res);
  return res;
}

Response Client::Get(std::string_view target,
                     const std::vector<std::pair<std::string, std::string>>& headers) {
  return Send("GET", target, headers);
}

Response Client::PostForm(std::string_view target,
                          const std::vector<std::pair<std::string, std::string>>& form) {
  return Send("POST", target, {{"Content-Type", "application/x-www-form-urlencoded"}},
              FormEncode(form));
}

std::string Client::Cookie(const std::string& name) const {
  auto it = cookies_.find(name);
  return it == cookies_.end() ? "" : it->second;
}

void Client::Remember(const Response& res) {
  for (const std::string& line : res.Headers("Set-Cookie")) {
    std::string_view rest = line;
    const std::size_t semi = rest.find(';');
    std::string_view pair = rest.substr(0, semi);
    // Splits at the first "=", so "t=a=b; Path=/" stores "a=b" under "t". Attributes such as Path
    // play no part in what is sent back.
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string name(Trim(pair.substr(0, eq)));
    const std::string value(Trim(pair.substr(eq + 1)));
    const bool expired = line.find("Max-Age=0") != std::string::npos ||
                         line.find("Expires=Thu, 01 Jan 1970") != std::string::npos;
    // Servers delete a cookie by sending it empty or expired; erasing it makes Cookie() return ""
    // after a sign-out of that kind.
    if (value.empty() || expired) {
      cookies_.erase(name);
    } else {
      cookies_[name] = value;
    }
  }
}

namespace {

// Inflates a gzip member as far as its bytes go; `whole` tells whether it
// ended exactly with them.
std::string Inflate(std::string_view packed, bool& whole) {
  whole = false;
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // format.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return {};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  std::string out;
  char chunk[16384];
  int rc = Z_OK;
  // Ends at the end of the member, on damaged data, or with Z_BUF_ERROR once the input has run out
  // and no progress is possible.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    // Appended before rc is looked at, so output from the last, failing call is kept for
    // GunzipSoFar.
    out.append(chunk, sizeof chunk - z.avail_out);
  }
  // Leftover input means bytes after the member, such as a second one, and counts as not whole.
  whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return out;
}

}  // namespace

// zlib checks the length and checksum in the trailer, so damaged or cut-off input gives nullopt
// rather than partial text.
std::optional<std::string> Gunzip(std::string_view packed) {
  bool whole = false;
  std::string out = Inflate(packed, whole);
  if (!whole) return std::nullopt;
  return out;
}

std::string GunzipSoFar(std::string_view packed) {
  bool whole = false;
  return Inflate(packed, whole);
}

std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& form) {
  std::string out;
  for (const auto& [k, v] : form) {
    // Even an empty name and value add "=", so `out` is empty only before the first pair.
    if (!out.empty()) out += '&';
    out += common::QueryEscape(k) + "=" + common::QueryEscape(v);
  }
  return out;
}

std::string OutcomeTarget(std::string_view location) {
  // "/login?error=x&username=bob" gives "/login?error=x"; without "&" the whole target is
  // returned.
  return std::string(location.substr(0, location.find('&')));
}

// Sends the password as its own confirmation; a test of differing passwords has to use PostForm
// directly.
Response Register(Client& c, std::string_view username, std::string_view email,
                  std::string_view password, std::string_view currency) {
  return c.PostForm("/register", {{"username", std::string(username)},
                                  {"email", std::string(email)},
                                  {"password", std::string(password)},
                                  {"confirm_password", std::string(password)},
                                  {"base_currency", std::string(currency)}});
}

Response SignIn(Client& c, std::string_view username, std::string_view password) {
  return c.PostForm("/login",
                    {{"username", std::string(username)}, {"password", std::string(password)}});
}

bool RegisterAndSignIn(Client& c, std::string_view username, std::string_view email,
                       std::string_view password) {
  // The answer is not looked at: the sign-in that follows decides the result.
  Register(c, username, email, password);
  const Response res = SignIn(c, username, password);
  // The cookie is looked up in the client's store, so use a client without an earlier session_id
  // if it must stem from this sign-in.
  return res.status == 303 && !c.Cookie("session_id").empty();
}

std::vector<std::chrono::nanoseconds> WrongSignInCosts(
    const Server& server, const std::vector<std::string>& usernames, int rounds,
    const std::function<void(const Response&)>& check) {
  std::vector<std::chrono::nanoseconds> costs(usernames.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < usernames.size(); ++i) {
      // A new client each time keeps cookies from one attempt out of the next.
      Client c(server.Port());
      const auto before = server.CpuTime();
      const Response res = SignIn(c, usernames[i], "not-the-password");
      // One sign-in may cost less than a clock tick and read as zero, so sums over many rounds say
      // more than single readings.
      costs[i] += server.CpuTime() - before;
      // Called after the second reading, so requests that `check` makes itself do not count
      // towards this sign-in.
      check(res);
    }
  }
  return costs;
}

}  // namespace blackbox
