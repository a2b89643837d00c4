// Start-up, the router's own answers, static files and the session check,
// seen from outside the process.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "tests/blackbox/blackbox.h"

namespace {
namespace fs = std::filesystem;
using blackbox::Client;
using blackbox::Server;
using blackbox::ServerOptions;

// Splits on newlines, which are dropped. A newline at the very end adds no empty line, but an
// empty line in between is kept: "a\n\nb\n" gives "a", "" and "b". Empty text gives an empty
// vector.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The log lines without their "2006/01/02 15:04:05 " prefix; every line
// that starts an entry must carry one.
std::vector<std::string> Entries(const std::string& log) {
  // Static, so the pattern is compiled on the first call only.
  static const std::regex prefix(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  std::vector<std::string> out;
  for (const std::string& line : Lines(log)) {
    if (std::regex_search(line, prefix)) {
      // The prefix is 20 characters long: 10 for the date, a space, 8 for the time and a space.
      out.push_back(line.substr(20));
    } else {
      out.push_back("| " + line);  // continuation of a multi-line entry
    }
  }
  return out;
}

// Index of the first entry at or after `from` that starts with `text`; -1 if none.
int Find(const std::vector<std::string>& entries, const std::string& text, int from = 0) {
  // `from` must not be negative. Callers that pass on an earlier result therefore assert first
  // that it is at least 0, since -1 would index before the first entry.
  for (int i = from; i < int(entries.size()); ++i) {
    if (entries[i].starts_with(text)) return i;
  }
  return -1;
}

// Holds a port on 127.0.0.1 open for as long as it lives.
class PortHolder {
 public:
  // Does not throw when the port can't be taken; the caller has to ask ok() before relying on it.
  explicit PortHolder(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // SO_REUSEADDR lets the bind succeed while old connections on this port are still in
    // TIME_WAIT.
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding alone would not do: on Linux two sockets with SO_REUSEADDR can share a port as long
    // as neither listens. Once this one listens, another bind to the same address fails.
    ok_ =
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 4) == 0;
  }
  ~PortHolder() { ::close(fd_); }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

TEST(StartupTest, ConfigurationModeLogsEveryLineInOrder) {
  Server server = Server::Start();
  const std::string addr = "127.0.0.1:" + std::to_string(server.Port());
  const auto entries = Entries(server.Log());
  const std::string configPath = server.Dir() + "/config.yaml";
  // The index is carried from one Find to the next, so each later message must also stand later in
  // the log. The fixed offsets such as i + 1 check that lines follow one another directly.
  int i = Find(entries, "Loaded configuration from: " + configPath);
  ASSERT_GE(i, 0) << server.Log();
  EXPECT_EQ(entries[i + 1], "Configuration: PumpWise Configuration:");
  // The configuration is one log entry of several lines. Only its first line has a time stamp, so
  // the others come back from Entries with "| " in front.
  EXPECT_EQ(entries[i + 2], "|   Server: " + addr);
  EXPECT_EQ(entries[i + 3], "|   Database: fuel_stops.db");
  EXPECT_EQ(entries[i + 4], "|   Environment: development");
  EXPECT_EQ(entries[i + 5], "|   Debug: true");
  EXPECT_TRUE(entries[i + 6].starts_with("|   Features: {FuelStationSearch:true"))
      << entries[i + 6];
  i = Find(entries, "Database connection established", i);
  ASSERT_GE(i, 0) << server.Log();
  i = Find(entries, "Server starting on " + addr, i);
  ASSERT_GE(i, 0) << server.Log();
  EXPECT_EQ(entries[i + 1], "Environment: development");
  EXPECT_EQ(entries[i + 2], "Debug mode: true");
  EXPECT_NE(entries[i + 3].find("http://" + addr), std::string::npos) << entries[i + 3];
  EXPECT_TRUE(fs::exists(server.Dir() + "/fuel_stops.db"));
}

// Both environment-mode cases share one test: they need the same port.
TEST(StartupTest, EnvironmentModeListensOn8081) {
  // The port is fixed in this mode, so the test can't move to a free one.
  if (blackbox::PortOpen(8081)) GTEST_SKIP() << "port 8081 is busy";
  {
    // The inner block ends the life of the first Server before the second one needs port 8081.
    ServerOptions options;
    options.write_config = false;
    // Overrides of the configuration do not reach the server in this mode.
    options.env = {{"PUMPWISE_SERVER_PORT", "9"}};
    // The override asks for port 9, yet the log and the request below must both show 8081.
    Server server = Server::Start(options);
    ASSERT_TRUE(server.Running()) << server.Log();
    const auto entries = Entries(server.Log());
    int i = Find(entries,
                 "Warning: Failed to load config file 'config.development.yaml': error reading "
                 "config file: ");
    ASSERT_GE(i, 0) << server.Log();
    EXPECT_EQ(entries[i + 1], "Falling back to environment variables and defaults...");
    i = Find(entries, "Database connection established", i);
    ASSERT_GE(i, 0) << server.Log();
    EXPECT_EQ(entries[i + 1], "Server starting on :8081");
    EXPECT_NE(entries[i + 2].find("http://localhost:8081"), std::string::npos) << entries[i + 2];
    EXPECT_EQ(Client(8081).Get("/").status, 303);
    EXPECT_TRUE(fs::exists(server.Dir() + "/fuel_stops.db"));
  }
  {
    // A file that loads but fails validation also leads here.
    ServerOptions options;
    options.raw_config = true;
    // Port 0 parses as YAML but is rejected by validation, so the server falls back to 8081. The
    // harness is given that port separately, as the file doesn't name it.
    options.config_extra = "server:\n  port: 0\n";
    options.port = 8081;
    Server server = Server::Start(options);
    ASSERT_TRUE(server.Running()) << server.Log();
    const auto entries = Entries(server.Log());
    EXPECT_GE(Find(entries, "Warning: Failed to load config file '" + server.Dir() +
                                "/config.yaml': invalid configuration: invalid server port: 0"),
              0)
        << server.Log();
    EXPECT_GE(Find(entries, "Server starting on :8081"), 0);
  }
}

// Whether `address` (an IPv4 or IPv6 literal) accepts a connection on `port`.
bool Accepts(int family, const char* address, int port) {
  // Each call uses a new socket, because one whose connect failed can't be relied on for another
  // try. A family the system doesn't support counts as not accepting.
  const int fd = ::socket(family, SOCK_STREAM, 0);
  if (fd < 0) return false;
  // Large enough and aligned for either address family; the length passed to connect must then be
  // that of the structure really filled in.
  sockaddr_storage sa{};
  socklen_t len = 0;
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&sa);
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address, &in->sin_addr);
    len = sizeof *in;
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&sa);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET6, address, &in6->sin6_addr);
    len = sizeof *in6;
  }
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), len) == 0;
  ::close(fd);
  return ok;
}

bool LoopbackUp() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ifreq ifr{};
  // The structure is zeroed and the last byte is left alone, so the name stays terminated.
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
  // Runs only if the flags were read; otherwise a failed read would lead to writing IFF_UP alone
  // over the others.
  ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

// Outcome bits of the child below.
constexpr int kNoNamespace = 100;
// The two bits are combined with OR, so a server that was tried gives 0 to 3. 100 (no namespace)
// and 101 (an exception) lie outside that range and fit in an exit status.
constexpr int kV4Refused = 1, kV6Refused = 2;

// In a network namespace of its own (loopback only, port 8081 free, the
// sysctl its own): starts the server with `options` and tries both versions.
int ServeInPrivateNetwork(ServerOptions options) {
  // This changes the calling process itself, so it must run in a child. Processes started from
  // here on inherit the new namespace.
  if (::unshare(CLONE_NEWNET) != 0 || !LoopbackUp()) return kNoNamespace;
  {
    // Has to be written before the server starts, because a socket takes this default when it is
    // created. The flush makes a refused write show here rather than go unnoticed when the stream
    // closes.
    std::ofstream sysctl("/proc/sys/net/ipv6/bindv6only");
    if (!(sysctl << "1" << std::flush)) return kNoNamespace;
  }
  // The loop below does the waiting, since it must try both IP versions itself.
  options.wait_listening = false;
  Server server = Server::Start(options);
  // Waits up to 200 times 100 ms, about 20 seconds, and stops as soon as one version answers. A
  // server that takes only IPv4 therefore doesn't use up the whole wait.
  for (int i = 0;
       i < 200 && !Accepts(AF_INET6, "::1", 8081) && !Accepts(AF_INET, "127.0.0.1", 8081); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Both accepted gives 0, IPv4 alone gives 2, IPv6 alone gives 1 and neither gives 3.
  return (Accepts(AF_INET, "127.0.0.1", 8081) ? 0 : kV4Refused) |
         (Accepts(AF_INET6, "::1", 8081) ? 0 : kV6Refused);
}

// "All interfaces" means IPv4 and IPv6 alike, also where new IPv6 sockets
// are IPv6-only by default (net.ipv6.bindv6only=1).
TEST(StartupTest, AllInterfacesTakeIPv4AndIPv6WhereSocketsAreV6OnlyByDefault) {
  if (::geteuid() != 0) GTEST_SKIP() << "a private network namespace needs root";
  // Two ways to ask for all interfaces: no configuration file at all, and a file whose host is
  // empty.
  ServerOptions environment;
  environment.write_config = false;
  ServerOptions configured;
  configured.raw_config = true;
  configured.config_extra = "server:\n  host: \"\"\n  port: 8081\n";
  for (const ServerOptions& options : {environment, configured}) {
    // The fork keeps the change of namespace out of the test process, whose later tests still need
    // the normal network.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must not return into the test framework, or it would go on to run the remaining
    // tests a second time. It leaves through _exit, which also skips exit handlers and buffered
    // output inherited from the parent.
    if (child == 0) {
      // Stays 101 if an exception ends the attempt, so that case differs from a missing namespace.
      int outcome = kNoNamespace + 1;
      try {
        outcome = ServeInPrivateNetwork(options);
      } catch (...) {
      }
      ::_exit(outcome);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status has a meaning only if the child ended by itself; one killed by a signal
    // fails here.
    ASSERT_TRUE(WIFEXITED(status));
    const int outcome = WEXITSTATUS(status);
    if (outcome == kNoNamespace) GTEST_SKIP() << "no private network namespace here";
    const std::string mode = options.write_config ? "configuration mode" : "environment mode";
    EXPECT_EQ(outcome & kV4Refused, 0) << mode << ": IPv4 refused";
    EXPECT_EQ(outcome & kV6Refused, 0) << mode << ": IPv6 refused";
    // Neither version reachable gives 3 and passes this bound, while an exception in the child
    // gives 101 and does not. As 101 has its lowest bit set, the IPv4 check above fails along with
    // it.
    EXPECT_LE(outcome, kV4Refused | kV6Refused) << mode << ": the server did not start";
  }
}

TEST(StartupTest, PortInUseEndsWithStatusOne) {
  const int port = blackbox::FreePort();
  // Must be listening before the server starts and stay alive until it has exited.
  PortHolder holder(port);
  ASSERT_TRUE(holder.ok());
  ServerOptions options;
  options.raw_config = true;
  options.config_extra = "server:\n  host: 127.0.0.1\n  port: " + std::to_string(port) + "\n";
  // The server is expected to exit instead of listening, so there is no listening port to wait
  // for.
  options.wait_listening = false;
  Server server = Server::Start(options);
  EXPECT_EQ(server.WaitExit(), 1);
  const auto entries = Entries(server.Log());
  const int start = Find(entries, "Server starting on 127.0.0.1:" + std::to_string(port));
  ASSERT_GE(start, 0) << server.Log();
  // Searching from `start` requires the failure to be logged after the attempt to listen.
  EXPECT_GE(Find(entries,
                 "Server failed to start:listen tcp 127.0.0.1:" + std::to_string(port) +
                     ": bind: address already in use",
                 start),
            0)
      << server.Log();
}

TEST(StartupTest, BrokenDatabasePathIsFatal) {
  ServerOptions options;
  // The parent directories don't exist, so the database file can't be created there.
  options.config_extra = "database:\n  path: no/such/dir/x.db\n";
  options.wait_listening = false;
  Server server = Server::Start(options);
  EXPECT_EQ(server.WaitExit(), 1);
  EXPECT_GE(Find(Entries(server.Log()), "Failed to connect to database:"), 0) << server.Log();
}

TEST(StartupTest, ReadTimeoutClosesAnIdleConnection) {
  ServerOptions options;
  options.config_extra = "  read_timeout: 1s\n  idle_timeout: 1s\n";
  Server server = Server::Start(options);
  Client client(server.Port());
  // An incomplete request: the server must give up on it and close.
  const std::string answer = client.SendRaw("GET / HTTP/1.1\r\nHost: x\r\n");
  // The blank line that ends the headers was never sent. Nothing may come back, not even an error
  // answer, before the connection closes.
  EXPECT_EQ(answer, "");
}

// All tests of this suite share one server, started once and given its extra files afterwards.
// They must not change its state or files in a way that another test would notice, as their order
// is not something to build on.
class RunningServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ServerOptions options;
    options.copy_static = true;
    server_ = new Server(Server::Start(options));
    const std::string dir = server_->Dir();
    fs::create_directories(dir + "/static/docs");
    // The angle brackets are there for the directory listing, which must encode them in the link
    // and escape them in the text.
    std::ofstream(dir + "/static/docs/a<b>.txt") << "a";
    std::ofstream(dir + "/secret.txt") << "secret";
    // The link's target is relative to static/, so it leads to secret.txt one level above the
    // served directory.
    fs::create_symlink("../secret.txt", dir + "/static/leak.txt");
    std::string big;
    // The letters repeat every 26 bytes, so the content at an offset can be worked out: offset 26
    // * 1000 starts again with "abc".
    for (int i = 0; i < 300000; ++i) big += char('a' + i % 26);
    std::ofstream(dir + "/static/big.txt") << big;
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  Client NewClient() { return Client(server_->Port()); }

  // A pointer, so the server starts in SetUpTestSuite and ends in TearDownTestSuite rather than
  // with the program's static objects.
  static Server* server_;
};
Server* RunningServerTest::server_ = nullptr;

TEST_F(RunningServerTest, StyleSheetWithoutSession) {
  auto res = NewClient().Get("/static/style.css");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.Header("Content-Type"), "text/css; charset=utf-8");
  EXPECT_FALSE(res.Header("Last-Modified").empty());
  EXPECT_FALSE(res.body.empty());
}

TEST_F(RunningServerTest, GzipOnlyForClientsThatAsk) {
  Client c = NewClient();
  const auto plain = c.Get("/static/style.css");
  ASSERT_EQ(plain.status, 200);
  ASSERT_GE(plain.body.size(), 1024u);
  EXPECT_EQ(plain.Header("Content-Encoding"), "");
  // Sent with the plain answer too, so that a cache doesn't hand one client's form of the file to
  // a client that asked for the other.
  EXPECT_EQ(plain.Header("Vary"), "Accept-Encoding");
  // A quality of 0 means "not acceptable", so finding the word gzip in the header is not enough to
  // compress.
  const auto refused = c.Get("/static/style.css", {{"Accept-Encoding", "gzip;q=0, br"}});
  EXPECT_EQ(refused.Header("Content-Encoding"), "");
  EXPECT_EQ(refused.body, plain.body);

  const auto packed = c.Get("/static/style.css", {{"Accept-Encoding", "deflate, gzip;q=0.5"}});
  EXPECT_EQ(packed.status, 200);
  EXPECT_EQ(packed.Header("Content-Encoding"), "gzip");
  EXPECT_EQ(packed.Header("Vary"), "Accept-Encoding");
  // The length counts the packed bytes that are sent, not those of the file.
  EXPECT_EQ(packed.Header("Content-Length"), std::to_string(packed.body.size()));
  EXPECT_LT(packed.body.size(), plain.body.size());
  // If unpacking fails, the substitute text makes the comparison fail instead of throwing.
  EXPECT_EQ(blackbox::Gunzip(packed.body).value_or("not gzip"), plain.body);
}

TEST_F(RunningServerTest, NotModifiedAndRanges) {
  Client c = NewClient();
  const auto full = c.Get("/static/style.css");
  const auto again =
      c.Get("/static/style.css", {{"If-Modified-Since", full.Header("Last-Modified")}});
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.body, "");
  // Both ends of a byte range are included, so 0-4 is five bytes.
  const auto part = c.Get("/static/style.css", {{"Range", "bytes=0-4"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, full.body.substr(0, 5));
  EXPECT_EQ(part.Header("Content-Range"), "bytes 0-4/" + std::to_string(full.body.size()));
  const auto beyond = c.Get("/static/style.css", {{"Range", "bytes=999999-"}});
  EXPECT_EQ(beyond.status, 416);
  EXPECT_EQ(beyond.Header("Content-Range"), "bytes */" + std::to_string(full.body.size()));
}

TEST_F(RunningServerTest, LargeFilesWholeAndInParts) {
  Client c = NewClient();
  const auto whole = c.Get("/static/big.txt");
  EXPECT_EQ(whole.status, 200);
  ASSERT_EQ(whole.body.size(), 300000u);
  EXPECT_EQ(whole.body.substr(26 * 1000, 3), "abc");
  // 299999 is the last byte of the file, so this part is 200000 bytes long and runs to the end.
  const auto part = c.Get("/static/big.txt", {{"Range", "bytes=100000-299999"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, whole.body.substr(100000));
}

TEST_F(RunningServerTest, HeadSendsHeadersOnly) {
  Client c = NewClient();
  const auto full = c.Get("/static/style.css");
  // Sent raw so that whatever follows the headers can be counted. With "Connection: close" the end
  // of the connection marks the end of the answer.
  const std::string raw =
      c.SendRaw("HEAD /static/style.css HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const std::size_t end = raw.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos);
  // `end` is where the blank line's four bytes begin, so a body of even one byte would make the
  // answer longer than end + 4.
  EXPECT_EQ(raw.size(), end + 4) << "no body after the headers";
  EXPECT_NE(raw.find("Content-Length: " + std::to_string(full.body.size())), std::string::npos);
  // HEAD works for static files, but is not accepted on this page route.
  EXPECT_EQ(c.Send("HEAD", "/login").status, 405);
}

TEST_F(RunningServerTest, TraversalIsRefused) {
  Client c = NewClient();
  // All four spellings come to /secret.txt once decoded (%2e is a dot, %2F a slash) and cleaned.
  // In the last one the two ".." steps remove docs and static. The redirect leaves the static
  // route, and nothing answers at its target.
  for (const char* path : {"/static/../secret.txt", "/static/%2e%2e/secret.txt",
                           "/static/%2E%2E%2Fsecret.txt", "/static/docs/../../secret.txt"}) {
    const auto res = c.Get(path);
    EXPECT_EQ(res.status, 301) << path;
    EXPECT_EQ(res.Header("Location"), "/secret.txt") << path;
    EXPECT_EQ(c.Get(res.Header("Location")).status, 404);
  }
  // The path itself is clean, so there is no redirect; the file is refused because the link leads
  // out of static/.
  EXPECT_EQ(c.Get("/static/leak.txt").status, 404);
  // "zz" is not a pair of hex digits, so the path can't be decoded.
  EXPECT_EQ(c.Get("/static/%zz").status, 400);
}

TEST_F(RunningServerTest, DirectoryListingIsEscaped) {
  Client c = NewClient();
  const auto redirect = c.Get("/static/docs");
  EXPECT_EQ(redirect.status, 301);
  // Relative to /static/docs this leads to /static/docs/, the form with the slash that relative
  // links in the listing need.
  EXPECT_EQ(redirect.Header("Location"), "docs/");
  const auto listing = c.Get("/static/docs/");
  EXPECT_EQ(listing.status, 200);
  // The same name is encoded in two ways: percent encoding inside the href, HTML entities in the
  // visible text.
  EXPECT_NE(listing.body.find("<a href=\"a%3Cb%3E.txt\">a&lt;b&gt;.txt</a>"), std::string::npos)
      << listing.body;
}

TEST_F(RunningServerTest, RouterAnswers) {
  Client c = NewClient();
  const auto logout = c.Get("/logout");
  EXPECT_EQ(logout.status, 405);
  EXPECT_EQ(logout.body, "");
  // The path has the shape of /edit/1, but "abc" is not a number and so matches no route.
  const auto missing = c.Get("/edit/abc");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "404 page not found\n");
  EXPECT_EQ(c.Get("/dashboard/").status, 404);
  // The doubled slash is cleaned by a redirect that keeps the query.
  const auto unclean = c.Get("//dashboard?x=1");
  EXPECT_EQ(unclean.status, 301);
  EXPECT_EQ(unclean.Header("Location"), "/dashboard?x=1");
}

TEST_F(RunningServerTest, ProtectedRoutesRedirectToLogin) {
  Client c = NewClient();
  const std::vector<std::pair<std::string, std::string>> routes = {
      {"GET", "/dashboard"},
      {"GET", "/add"},
      {"POST", "/add"},
      {"GET", "/edit/1"},
      {"POST", "/delete/1"},
      {"GET", "/settings"},
      {"POST", "/settings/profile"},
      {"POST", "/settings/password"},
      {"POST", "/settings/delete-account"},
      {"GET", "/vehicles"},
      {"GET", "/vehicles/add"},
      {"POST", "/vehicles/edit/2"},
      {"POST", "/vehicles/delete/2"},
      {"GET", "/api/fuel-stops"},
      {"POST", "/api/fuel-stops"},
      {"GET", "/api/stats"},
      {"GET", "/api/vehicles/1"},
  };
  for (const auto& [method, path] : routes) {
    // A client can send any header it likes, so these names for a user must not count as a login.
    // API routes give the same redirect as pages.
    const auto res = c.Send(method, path, {{"X-User-ID", "1"}, {"X-Username", "mallory"}});
    EXPECT_EQ(res.status, 303) << method << " " << path;
    EXPECT_EQ(res.Header("Location"), "/login") << method << " " << path;
  }
  // A cookie of the right name whose value no login handed out is treated like no cookie.
  const auto forged = c.Get("/dashboard", {{"Cookie", "session_id=" + std::string(64, 'a')}});
  EXPECT_EQ(forged.status, 303);
  EXPECT_EQ(forged.Header("Location"), "/login");
}

TEST_F(RunningServerTest, RootWithoutSessionGoesToLogin) {
  const auto res = NewClient().Get("/");
  EXPECT_EQ(res.status, 303);
  EXPECT_EQ(res.Header("Location"), "/login");
  EXPECT_EQ(res.body, "<a href=\"/login\">See Other</a>.\n\n");
}

}  // namespace

// The small server on the program's HTTP engine (tests/blackbox/probe).
static Server StartProbe() {
  ServerOptions options;
  options.binary = "queue_probe";
  // The port is chosen first because it is needed twice: by the harness to connect and, through
  // the environment, by the probe to listen.
  options.port = blackbox::FreePort();
  options.env = {{"PROBE_PORT", std::to_string(options.port)}};
  return Server::Start(options);
}

// Requests queued behind busy workers, whose clients close before a worker
// takes them: the reads are dropped, the writes still run.
TEST(QueueTest, ReadsOfClosedConnectionsAreDroppedWritesRun) {
  Server probe = StartProbe();
  std::size_t workers = 0;
  // The probe prints its worker count at start-up, but the output may arrive later. Until the text
  // matches, sscanf leaves the count at 0; the loop gives up after about 2 seconds.
  for (int i = 0; i < 200 && workers == 0; ++i) {
    std::sscanf(probe.Stdout().c_str(), "workers %zu", &workers);
    if (workers == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(workers, 0u) << probe.Stdout();

  // Sends without reading and hands the open socket to the caller, who must close it.
  auto send = [&](const std::string& raw) {
    const int fd = blackbox::Connect(probe.Port());
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, raw.data(), raw.size()), ssize_t(raw.size()));
    return fd;
  };
  std::vector<int> blockers;
  for (std::size_t i = 0; i < workers; ++i) {
    blockers.push_back(send("GET /block HTTP/1.1\r\nHost: x\r\n\r\n"));
  }
  // /block prints "blocked" when its handler starts, so this counts the requests that hold a
  // worker, not merely those sent.
  auto blocked = [&] {
    const std::string out = probe.Stdout();
    std::size_t n = 0;
    for (std::size_t at = out.find("blocked"); at != std::string::npos;
         at = out.find("blocked", at + 1)) {
      ++n;
    }
    return n;
  };
  // The next requests may be sent only once every worker is held. A worker still free could run
  // the GET before its client has left, and the count would be wrong.
  for (int i = 0; i < 1000 && blocked() < workers; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(blocked(), workers);

  // Every worker is held: these wait in the queue while their clients leave.
  ::close(send("GET /count HTTP/1.1\r\nHost: x\r\n\r\n"));
  ::close(send("POST /count HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"));
  // The signal must come after this wait: a worker released too early could take the GET while its
  // connection still looks open.
  std::this_thread::sleep_for(std::chrono::seconds(1));  // for the engine to see them go
  ::kill(probe.Pid(), SIGUSR1);
  // Each blocked client gets its answer, which shows that the workers were released and not lost.
  for (int fd : blockers) {
    char buf[256];
    EXPECT_GT(::read(fd, buf, sizeof buf), 0);
    ::close(fd);
  }

  Client c(probe.Port());
  EXPECT_EQ(c.Get("/hits").body, "get=0 post=1\n");
  // A GET whose client stays does raise the count, so the 0 above came from the dropped request
  // and not from a counter that never moves.
  EXPECT_EQ(c.Get("/count").status, 200);
  EXPECT_EQ(c.Get("/hits").body, "get=1 post=1\n");
}

// The most that the server holds of a streamed body to send it whole.
constexpr std::size_t kHeldBody = 4u << 20;

// What the probe's /stream?lines=1 sends: numbered lines cut at `bytes`.
std::string ProbeLines(std::size_t bytes) {
  // Must produce the same bytes as the probe's Slice. Each line is 10 bytes, and whole lines are
  // added until there are enough, then cut: 25 bytes need three lines (30 bytes), and the last
  // keeps only "00000".
  std::string text;
  // Room for nine digits, the newline and the terminating zero.
  char line[16];
  for (int n = 0; text.size() < bytes; ++n) {
    std::snprintf(line, sizeof line, "%09d\n", n);
    text += line;
  }
  text.resize(bytes);
  return text;
}

// Returns the raw answer, headers and chunk framing included, so tests can check how it ended. An
// empty `acceptEncoding` sends no such header at all.
std::string ProbeStream(Client& client, const std::string& query,
                        const std::string& acceptEncoding = "") {
  std::string head = "GET /stream?" + query + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
  if (!acceptEncoding.empty()) head += "Accept-Encoding: " + acceptEncoding + "\r\n";
  return client.SendRaw(head + "\r\n");
}

// Streamed bodies on the engine: one that fits the held size goes out whole
// with its length, a longer one in chunks; a failure before sending is a 500.
TEST(StreamTest, HeldWholeLongerChunkedEarlyFailureIsA500) {
  Server probe = StartProbe();
  Client client(probe.Port());
  // The limit itself is included: 4194304 bytes still go out whole with a length, and one byte
  // more, below, is sent in chunks.
  for (std::size_t bytes : {std::size_t{1000}, kHeldBody}) {
    const auto whole = blackbox::ParseResponse(
        ProbeStream(client, "bytes=" + std::to_string(bytes) + "&piece=4096"));
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.Header("Content-Length"), std::to_string(bytes));
    EXPECT_EQ(whole.body, std::string(bytes, 'x'));
  }

  const std::string long_raw = ProbeStream(client, "bytes=" + std::to_string(kHeldBody + 1));
  const auto chunked = blackbox::ParseResponse(long_raw);
  EXPECT_EQ(chunked.Header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(chunked.Header("Content-Length"), "");
  EXPECT_EQ(chunked.body, std::string(kHeldBody + 1, 'x'));
  // The chunk of size zero is what tells the client that the body is complete.
  EXPECT_TRUE(long_raw.ends_with("\r\n0\r\n\r\n"));

  // Both bodies are below the held size, so no byte has been sent when the failure comes and the
  // status can still be changed to 500.
  EXPECT_EQ(blackbox::ParseResponse(ProbeStream(client, "bytes=100&fail=1")).status, 500);
  EXPECT_EQ(blackbox::ParseResponse(ProbeStream(client, "bytes=300000&fail=1")).status, 500);
}

// A stream that fails once its answer is under way ends without the end of
// the chunked body, gzip'd or not: the client sees it cut short.
TEST(StreamTest, FailureAfterTheFirstChunkCutsTheAnswerShort) {
  Server probe = StartProbe();
  Client client(probe.Port());
  // 4194304 + 300000 bytes: past the held size, so the headers are already sent when the stream
  // fails at its end.
  const std::size_t bytes = kHeldBody + 300000;
  for (const std::string encoding : {"", "gzip"}) {
    const std::string raw =
        ProbeStream(client, "bytes=" + std::to_string(bytes) + "&fail=1&html=1&lines=1", encoding);
    // The 200 can't be taken back once sent; the missing last chunk is what tells the client of
    // the failure.
    EXPECT_TRUE(raw.starts_with("HTTP/1.1 200")) << encoding;
    EXPECT_FALSE(raw.ends_with("\r\n0\r\n\r\n")) << encoding;
    const auto cut = blackbox::ParseResponse(raw);
    EXPECT_EQ(cut.Header("Transfer-Encoding"), "chunked");
    if (encoding.empty()) {
      EXPECT_EQ(cut.body, ProbeLines(bytes)) << "what was made before the failure still came";
    } else {
      EXPECT_EQ(cut.Header("Content-Encoding"), "gzip");
      EXPECT_EQ(blackbox::Gunzip(cut.body), std::nullopt) << "a gzip member without its end";
      // The compressor may still have held back some bytes at the failure. The text is therefore
      // checked as a prefix of the full body, at least as long as the held size.
      const std::string sent = blackbox::GunzipSoFar(cut.body);
      EXPECT_GE(sent.size(), kHeldBody);
      EXPECT_EQ(sent, ProbeLines(bytes).substr(0, sent.size()));
    }
  }
  EXPECT_NE(probe.Log().find("http: streamed body cut short: probe failure"), std::string::npos);
  // The server goes on serving.
  EXPECT_EQ(client.Get("/hits").status, 200);
}

// Long answers hold at most their share of the workers: one more is
// answered 503 before any byte, while short requests are still served.
TEST(StreamTest, LongAnswersBeyondTheirShareAreAskedToComeBack) {
  Server probe = StartProbe();
  std::size_t workers = 0;
  std::size_t longAnswers = 0;
  // Waits on the second number, since the first could be read from a line that has arrived only in
  // part.
  for (int i = 0; i < 200 && longAnswers == 0; ++i) {
    std::sscanf(probe.Stdout().c_str(), "workers %zu long answers %zu", &workers, &longAnswers);
    if (longAnswers == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(longAnswers, 0u) << probe.Stdout();
  // 200000 bytes would fit the held size and go out whole. Marked long, the answer starts before
  // the stream ends, and wait=1 then keeps it open until SIGUSR1.
  const std::string waiting =
      "GET /stream?bytes=200000&long=1&wait=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  std::vector<int> held;
  for (std::size_t i = 0; i < longAnswers; ++i) {
    const int fd = blackbox::Connect(probe.Port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, waiting.data(), waiting.size()), ssize_t(waiting.size()));
    held.push_back(fd);
  }
  // Each has started its answer, so each holds its place.
  for (int fd : held) {
    // Exactly the 12 characters of "HTTP/1.1 200", without a terminating zero. MSG_WAITALL keeps
    // recv from returning with fewer just because they came in pieces.
    char status[12];
    ASSERT_EQ(::recv(fd, status, sizeof status, MSG_WAITALL), ssize_t(sizeof status));
    EXPECT_EQ(std::string(status, sizeof status), "HTTP/1.1 200");
  }
  Client client(probe.Port());
  // Sent only after every held answer has shown its status line; earlier, a place might still have
  // been free.
  const auto refused = client.Get("/stream?bytes=200000&long=1");
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.Header("Retry-After"), "10");
  EXPECT_EQ(client.Get("/hits").status, 200);

  ::kill(probe.Pid(), SIGUSR1);
  for (int fd : held) {
    std::string rest;
    char buf[65536];
    // Reads until the server closes, which it does after the answer because the request said
    // "Connection: close".
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) rest.append(buf, std::size_t(n));
    ::close(fd);
    EXPECT_TRUE(rest.ends_with("\r\n0\r\n\r\n"));
  }
  // The same request that got a 503 now succeeds, so finished answers give back their places.
  EXPECT_EQ(client.Get("/stream?bytes=200000&long=1").status, 200);
}

// A stream that names no type is typed from its first bytes; a page gets the
// page headers, whether it is held whole or goes out in chunks.
TEST(StreamTest, UntypedStreamedPagesGetThePageHeaders) {
  Server probe = StartProbe();
  Client client(probe.Port());
  // The probe writes a 16-byte doctype line before these bytes, so the bodies are 5016 and 4194321
  // bytes, one on each side of the held size.
  for (const std::size_t bytes : {std::size_t{5000}, kHeldBody + 1}) {
    const auto res =
        blackbox::ParseResponse(ProbeStream(client, fmt::format("bytes={}&html=untyped", bytes)));
    ASSERT_EQ(res.status, 200) << bytes;
    EXPECT_EQ(res.Header("Transfer-Encoding"), bytes > kHeldBody ? "chunked" : "") << bytes;
    EXPECT_TRUE(res.Header("Content-Type").starts_with("text/html")) << bytes;
    EXPECT_EQ(res.Header("X-Frame-Options"), "DENY") << bytes;
    EXPECT_EQ(res.Header("X-Content-Type-Options"), "nosniff") << bytes;
    EXPECT_EQ(res.Header("Referrer-Policy"), "same-origin") << bytes;
  }
}

// Long streamed HTML goes out gzip'd as it is made, whole or chunked, the
// bytes unchanged, under the rules of whole answers.
TEST(StreamTest, StreamedAnswersAreCompressedAsAsked) {
  Server probe = StartProbe();
  Client client(probe.Port());
  struct Case {
    std::size_t bytes;
    std::size_t piece;
    bool chunked;
  };
  // The pieces vary so that compression meets different writes: 333 bytes cut through the 10-byte
  // lines, and 1 MiB comes in one large write. Whether an answer is chunked goes by its size
  // before packing: kHeldBody + 1 bytes are chunked although they pack to less than a third.
  for (const Case& c :
       {Case{5000, 1000, false}, Case{kHeldBody, 65536, false}, Case{kHeldBody + 1, 1000, true},
        Case{20u << 20, 333, true}, Case{20u << 20, 1u << 20, true}}) {
    const std::string query = fmt::format("bytes={}&piece={}&html=1&lines=1", c.bytes, c.piece);
    const auto res = blackbox::ParseResponse(ProbeStream(client, query, "gzip, br"));
    ASSERT_EQ(res.status, 200) << query;
    EXPECT_EQ(res.Header("Content-Encoding"), "gzip") << query;
    EXPECT_EQ(res.Header("Vary"), "Accept-Encoding") << query;
    EXPECT_EQ(res.Header("Transfer-Encoding"), c.chunked ? "chunked" : "") << query;
    EXPECT_LT(res.body.size(), c.bytes / 3) << query;
    EXPECT_EQ(blackbox::Gunzip(res.body), ProbeLines(c.bytes)) << query;
  }
  const std::string longQuery = fmt::format("bytes={}&html=1&lines=1", kHeldBody + 1);
  // The wildcard would allow any encoding, but the explicit refusal of gzip takes precedence over
  // it. Vary is still sent, as another client would get the packed form.
  const auto refused = blackbox::ParseResponse(ProbeStream(client, longQuery, "gzip;q=0, *"));
  EXPECT_EQ(refused.Header("Content-Encoding"), "");
  EXPECT_EQ(refused.Header("Vary"), "Accept-Encoding");
  EXPECT_EQ(refused.body, ProbeLines(kHeldBody + 1));
  const std::string plainQuery = fmt::format("bytes={}&lines=1", kHeldBody + 1);
  const auto plain = blackbox::ParseResponse(ProbeStream(client, plainQuery, "gzip"));
  // Without html=1 the stream is text/plain, which is not packed here even on request. The answer
  // then doesn't depend on Accept-Encoding, so Vary is absent too.
  EXPECT_EQ(plain.Header("Content-Encoding"), "");
  EXPECT_EQ(plain.Header("Vary"), "");
  EXPECT_EQ(plain.body, ProbeLines(kHeldBody + 1));
}
