// What a hostile client or a page of another origin can try from outside:
// control characters in static paths, cross-origin posts, the headers that
// keep pages out of caches and frames, and connections that send slowly.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/blackbox/blackbox.h"

namespace {

using blackbox::Client;
using blackbox::Response;
using blackbox::Server;
using blackbox::ServerOptions;
using testing::HasSubstr;
using testing::Not;
using Headers = std::vector<std::pair<std::string, std::string>>;
using Clock = std::chrono::steady_clock;

// Starts a real server process and attacks it over loopback sockets, checking refusals by status,
// by raw bytes and by how long the server takes to close. Tests of the fixture share one server
// for the whole suite, so accounts made in one test are still there in the next. The timeout,
// header, cap and budget tests start servers of their own, because each needs its own limits.
// Client sends whole requests, while SlowClient holds a bare socket, so a test can stop in the
// middle of a head or body and watch what the server does.
class HostileClientTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ServerOptions options;
    options.copy_static = true;
    server_ = std::make_unique<Server>(Server::Start(options));
  }
  // Ends the server when the suite ends instead of leaving it to the destruction of statics at
  // program exit.
  static void TearDownTestSuite() { server_.reset(); }
  static int Port() { return server_->Port(); }
  static std::string OwnOrigin() { return "http://127.0.0.1:" + std::to_string(Port()); }
  // The check is an EXPECT because ASSERT cannot be used in a function that returns a value, so a
  // failed sign-in is recorded and the client is returned all the same. Give each test its own
  // name, since the accounts share one server.
  static Client SignedIn(const std::string& name) {
    Client c(Port());
    EXPECT_TRUE(blackbox::RegisterAndSignIn(c, name, name + "@example.com", "Password123"));
    return c;
  }

  static std::unique_ptr<Server> server_;
};
std::unique_ptr<Server> HostileClientTest::server_;

TEST_F(HostileClientTest, ControlCharactersInStaticPathsAreRefused) {
  Client c(Port());
  // The escapes keep the request line itself well formed; only decoding turns them into NUL, CR,
  // LF, tab, escape and DEL. The first and third paths would add a header line if their decoded
  // text were copied into the answer's head.
  for (const char* path : {"/static/%00%0d%0aSet-Cookie:%20session_id=evil;%20Path=",
                           "/static/style.css%00.png", "/static/%0d%0aX-Injected:%201",
                           "/static/docs%0a", "/static/a%09b", "/static/a%1bb", "/static/a%7f"}) {
    const std::string raw =
        c.SendRaw(std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const Response res = blackbox::ParseResponse(raw);
    EXPECT_EQ(res.status, 400) << path;
    EXPECT_EQ(res.body, "400 Bad Request\n") << path;
    // Searched in the raw bytes, so injected text is found wherever it lands, in the head or in
    // the body.
    EXPECT_THAT(raw, Not(HasSubstr("Set-Cookie"))) << path;
    EXPECT_THAT(raw, Not(HasSubstr("X-Injected"))) << path;
  }
  // An ordinary file is still served, so the refusals above are not static files failing
  // altogether.
  EXPECT_EQ(c.Get("/static/style.css").status, 200);
}

TEST_F(HostileClientTest, CrossOriginPostsAreForbidden) {
  Client c = SignedIn("carol");
  // Same scheme and host, with only the port one higher: that alone makes it another origin.
  const std::string other = "http://127.0.0.1:" + std::to_string(Port() + 1);
  // The third set pairs a matching Origin with same-site and must still fail, so Sec-Fetch-Site
  // outranks Origin. The sets with Origin alone cover another port, the opaque "null", a host that
  // merely begins with the server's own address and port, and another name for the same address.
  const std::vector<Headers> refused = {
      {{"Sec-Fetch-Site", "cross-site"}},
      {{"Sec-Fetch-Site", "same-site"}},
      {{"Sec-Fetch-Site", "same-site"}, {"Origin", OwnOrigin()}},
      {{"Origin", other}},
      {{"Origin", "null"}},
      {{"Origin", "https://127.0.0.1:" + std::to_string(Port()) + ".evil.example"}},
      {{"Origin", "http://localhost:" + std::to_string(Port())}},
  };
  for (const Headers& headers : refused) {
    // Account deletion and logout are among the targets so that one wrongly accepted request would
    // show in the dashboard check after the loops.
    for (const char* path : {"/settings/delete-account", "/login", "/logout", "/add",
                             "/api/fuel-stops", "/vehicles/delete/1"}) {
      const Response res = c.Send("POST", path, headers);
      EXPECT_EQ(res.status, 403) << path << " " << headers[0].second;
      EXPECT_EQ(res.body, "Forbidden\n") << path;
      EXPECT_THAT(res.Header("Content-Type"), HasSubstr("text/plain")) << path;
    }
    // The rule holds for PUT as well, and on a path that otherwise serves a file.
    EXPECT_EQ(c.Send("PUT", "/static/style.css", headers).status, 403);
  }
  EXPECT_EQ(c.Get("/dashboard").status, 200) << "the account and its session are still there";

  // The page's own origin, direct navigation, safe methods and clients
  // that send neither header pass.
  const std::vector<Headers> passed = {
      {},
      {{"Sec-Fetch-Site", "same-origin"}},
      {{"Sec-Fetch-Site", "none"}},
      {{"Sec-Fetch-Site", "same-origin"}, {"Origin", other}},
      {{"Origin", OwnOrigin()}},
  };
  for (const Headers& headers : passed) {
    // A copy, because the content type is added per request and the sets are const.
    Headers form = headers;
    form.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    // The empty name gets the request as far as the handler's own validation. The redirect with
    // its error proves the origin check let it through, and no vehicle is needed for that.
    const Response res = c.Send("POST", "/vehicles/add", form, "name=");
    // The first set is empty, so headers[0] may be read only after this test.
    EXPECT_EQ(res.status, 303) << (headers.empty() ? "no header" : headers[0].second);
    EXPECT_EQ(blackbox::OutcomeTarget(res.Header("Location")),
              "/vehicles/add?error=Vehicle+name+is+required");
  }
  // A GET marked cross-site passes, so links from other sites keep working.
  EXPECT_EQ(c.Get("/dashboard", {{"Sec-Fetch-Site", "cross-site"}}).status, 200);
}

TEST_F(HostileClientTest, PagesAndAnswersCarryProtectiveHeaders) {
  Client anon(Port());
  Client c = SignedIn("dave");
  struct Case {
    // Not owned: points at one of the two clients above, which outlive the table.
    Client* client;
    std::string path;
    bool html;
    bool noStore;
  };
  // In this table no-store goes with the signed-in client, and the framing and referrer headers go
  // with HTML. The two flags are separate because the API answers need the first without the
  // second.
  const std::vector<Case> cases = {
      {&anon, "/login", true, false},
      {&anon, "/register", true, false},
      {&c, "/dashboard", true, true},
      {&c, "/settings", true, true},
      {&c, "/vehicles", true, true},
      {&c, "/add", true, true},
      {&c, "/api/stats", false, true},
      {&c, "/api/fuel-stops", false, true},
      {&anon, "/static/style.css", false, false},
  };
  for (const Case& k : cases) {
    const Response res = k.client->Get(k.path);
    EXPECT_EQ(res.status, 200) << k.path;
    EXPECT_EQ(res.Header("Cache-Control"), k.noStore ? "no-store" : "") << k.path;
    EXPECT_EQ(res.Header("X-Frame-Options"), k.html ? "DENY" : "") << k.path;
    EXPECT_EQ(res.Header("Referrer-Policy"), k.html ? "same-origin" : "") << k.path;
    // Checked for pages only; the other rows say nothing about this header.
    if (k.html) {
      EXPECT_EQ(res.Header("X-Content-Type-Options"), "nosniff") << k.path;
    }
  }
}

// A connection of its own; the time until the server closes it after `send`.
// A connection to the loopback server from another loopback address.
int ConnectFrom(const char* source, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // The port stays 0, so the kernel picks a free source port and only the address is fixed.
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding before connecting is what sets the source address the server sees; connect alone would
  // let the kernel choose it.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  // Ends a receive that gets nothing for 10 seconds, so a silent server cannot block the test
  // forever.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // The caller owns the descriptor and must close it.
  return fd;
}

// Owns one socket from construction to destruction. The vectors below hold these by unique_ptr, so
// growing a vector never copies a descriptor, and popping an element closes its connection.
class SlowClient {
 public:
  explicit SlowClient(int port) : fd_(blackbox::Connect(port)) {}
  SlowClient(int port, const char* source) : fd_(ConnectFrom(source, port)) {}
  ~SlowClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // MSG_NOSIGNAL turns a write to a connection the server has closed into an error instead of a
  // SIGPIPE that would kill the test program. The result is ignored because some tests keep
  // sending after the close and judge only what comes back.
  void Send(std::string_view text) { ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }
  // Reads until the server closes; what came and how long it took.
  std::pair<std::string, Clock::duration> ReadUntilClosed() {
    // The clock starts at this call, not at the connection or the last send, so time spent before
    // it is not in the result.
    const auto start = Clock::now();
    std::string got = blackbox::ReadFrom(fd_, start + blackbox::kRequestDeadline, "a slow client");
    return {got, Clock::now() - start};
  }
  // One complete answer of a kept-alive connection (its body by Content-Length).
  std::string ReadAnswer() {
    return blackbox::ReadFrom(
        fd_, Clock::now() + blackbox::kRequestDeadline, "a slow client", [](std::string_view got) {
          const std::size_t end = got.find("\r\n\r\n");
          // Until the blank line has come, the length of the body is unknown.
          if (end == std::string_view::npos) return false;
          const Response head = blackbox::ParseResponse(got.substr(0, end + 4), true);
          // The leading "0" makes an empty value parse as 0, where std::stoul would throw; "0123"
          // is still 123, as the base is ten.
          const std::size_t length = std::stoul("0" + head.Header("Content-Length"));
          // With the blank line starting at offset 96 and a Content-Length of 20, the answer is
          // complete at 96 + 4 + 20 = 120 bytes.
          return got.size() >= end + 4 + length;
        });
  }

 private:
  int fd_;
};

// Allowance for scheduling and connection delays, added to the upper bounds on closing times.
constexpr auto kSlack = std::chrono::milliseconds(1000);

// Serves as the end of the status line and, with a newline added, as the whole body.
constexpr std::string_view kTooLarge = "413 Request Entity Too Large";

// The status line and body of a refusal, after the head of `request` only.
void ExpectRefusedBeforeTheBody(int port, const std::string& head) {
  SlowClient c(port);
  // A failed ASSERT returns from this helper only; the caller goes on with its next case.
  ASSERT_TRUE(c.ok());
  c.Send(head);
  // The body never comes: an answer that waited for it would not arrive.
  const auto [got, took] = c.ReadUntilClosed();
  EXPECT_THAT(got, testing::StartsWith("HTTP/1.1 " + std::string(kTooLarge) + "\r\n")) << head;
  EXPECT_EQ(blackbox::ParseResponse(got).body, std::string(kTooLarge) + "\n") << head;
  // The request did not ask for this, so the server itself decides to close, and the unread body
  // is never taken for a next request.
  EXPECT_THAT(got, HasSubstr("Connection: close")) << head;
  EXPECT_LT(took, std::chrono::seconds(5)) << head;
}

TEST_F(HostileClientTest, BodiesLargerThanTheirRouteTakesAreRefusedBeforeTheyAreRead) {
  Client c = SignedIn("erin");
  // Signs the requests in, so that routes behind the sign-in refuse for the size and not for a
  // missing session.
  const std::string cookie = "Cookie: session_id=" + c.Cookie("session_id") + "\r\n";
  const struct {
    std::string target;
    std::string type;
    // Only announced, never sent. (2u << 20) + 1 is 2097153, one byte past 2 MiB.
    std::size_t length;
  } cases[] = {
      {"/login", "application/x-www-form-urlencoded", 30u << 20},
      {"/login", "application/x-www-form-urlencoded", (2u << 20) + 1},
      {"/register", "application/x-www-form-urlencoded", 3u << 20},
      {"/add", "application/x-www-form-urlencoded", 3u << 20},
      {"/api/fuel-stops", "application/json", (2u << 20) + 1},
      {"/import/csv", "multipart/form-data; boundary=b", 11u << 20},
  };
  for (const auto& k : cases) {
    ExpectRefusedBeforeTheBody(Port(), "POST " + k.target + " HTTP/1.1\r\nHost: x\r\n" + cookie +
                                           "Content-Type: " + k.type + "\r\nContent-Length: " +
                                           std::to_string(k.length) + "\r\n\r\n");
  }
  EXPECT_EQ(c.Get("/dashboard").status, 200);
}

TEST_F(HostileClientTest, AChunkedBodyIsRefusedOnceItGrowsPastTheLimit) {
  SlowClient c(Port());
  ASSERT_TRUE(c.ok());
  c.Send(
      "POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Transfer-Encoding: chunked\r\n\r\n");
  // The size line is hexadecimal: 10000 is 65536 bytes. Thirty-two chunks make exactly 2097152
  // bytes, which is still 2 MiB, and the thirty-third brings the total to 2162688.
  const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
  for (int i = 0; i < 33; ++i) c.Send(chunk);  // 64 KiB each: past 2 MiB with the last
  // The closing zero-length chunk is never sent, so the refusal has to come while the body is
  // still open.
  const auto [got, took] = c.ReadUntilClosed();
  EXPECT_THAT(got, testing::StartsWith("HTTP/1.1 " + std::string(kTooLarge) + "\r\n"));
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(HostileClientTest, BodiesWithinTheLimitAreServed) {
  Client c(Port());
  // The sign-in page again, with its message: the whole body was read.
  const std::string user = "username=" + std::string((2u << 20) - 9 - 20, 'u');
  // The form is exactly 2 MiB: 9 bytes of "username=", 2097123 of name, 10 of "&password=" and 10
  // of password add up to 2097152. The limit is therefore inclusive, as one byte more is refused
  // in the test above.
  const Response res =
      c.Send("POST", "/login", {{"Content-Type", "application/x-www-form-urlencoded"}},
             user + "&password=" + std::string(10, 'p'));
  EXPECT_EQ(res.status, 200);
  EXPECT_THAT(res.body, HasSubstr("<form"));
}

TEST(SlowClientTest, RequestsMustArriveWithinTheReadTimeout) {
  ServerOptions options;
  options.config_extra = "  read_timeout: 1s\n  idle_timeout: 3s\n  write_timeout: 5s\n";
  Server server = Server::Start(options);
  // These repeat the values in config_extra and must change with them. They lie far enough apart
  // to tell which limit closed a connection: a read timeout shows within 1 + 1 = 2 s, an idle one
  // not before 2.7 s.
  const auto readTimeout = std::chrono::seconds(1);
  const auto idleTimeout = std::chrono::seconds(3);

  {  // Half a request head on a new connection.
    SlowClient slow(server.Port());
    ASSERT_TRUE(slow.ok());
    const auto start = Clock::now();
    slow.Send("GET /login HTTP/1.1\r\nHost: x\r\n");
    const auto [got, took] = slow.ReadUntilClosed();
    // The server closes without any answer, not even an error status.
    EXPECT_EQ(got, "");
    EXPECT_LT(Clock::now() - start, readTimeout + kSlack);
  }
  {  // A head trickled byte by byte never completes in time either.
    SlowClient slow(server.Port());
    // Over 50 bytes at 100 ms each take more than 5 s, while the close is due within 2 s. Each
    // byte comes well inside the read timeout, so a timer restarted by every byte would fail this
    // case.
    std::thread trickle([&slow] {
      for (char ch : std::string("GET /login HTTP/1.1\r\nHost: x\r\nX-Pad: aaaaaaaaaaaaaaaa")) {
        slow.Send(std::string(1, ch));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    const auto [got, took] = slow.ReadUntilClosed();
    // The thread uses slow by reference and must end before slow goes out of scope; its remaining
    // sends fail quietly.
    trickle.join();
    EXPECT_EQ(got, "");
    EXPECT_LT(took, readTimeout + kSlack);
  }
  {  // A whole head, but only part of the body it announces.
    SlowClient slow(server.Port());
    // Ten of the 100 announced bytes are sent, so the server is left waiting in the body.
    slow.Send("POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nusername=a");
    const auto [got, took] = slow.ReadUntilClosed();
    EXPECT_EQ(got, "");
    EXPECT_LT(took, readTimeout + kSlack);
  }
  {  // A kept-alive connection waits longer than the read timeout for the
     // next request, reads that one within the read timeout, then closes
     // once it has been idle for the idle timeout.
    SlowClient slow(server.Port());
    slow.Send("GET /login HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_THAT(slow.ReadAnswer(), HasSubstr("200 OK"));
    // 1.8 s: past the read timeout of 1 s, but short of the idle timeout of 3 s.
    std::this_thread::sleep_for(readTimeout + std::chrono::milliseconds(800));
    slow.Send("GET /login HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_THAT(slow.ReadAnswer(), HasSubstr("200 OK"));
    // A head begun on a reused connection falls under the read timeout again, not under the longer
    // idle one.
    slow.Send("GET /login HTTP/1.1\r\n");
    auto [got, took] = slow.ReadUntilClosed();
    EXPECT_EQ(got, "");
    EXPECT_LT(took, readTimeout + kSlack);
  }
  {
    SlowClient idle(server.Port());
    idle.Send("GET /login HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_THAT(idle.ReadAnswer(), HasSubstr("200 OK"));
    const auto [got, took] = idle.ReadUntilClosed();
    EXPECT_EQ(got, "");
    // The server may begin counting before this side has read the answer and started its own
    // clock, hence the 300 ms of leeway.
    EXPECT_GT(took, idleTimeout - std::chrono::milliseconds(300));
    // The engine looks at its idle limit once a second.
    EXPECT_LT(took, idleTimeout + std::chrono::seconds(1) + kSlack);
  }
  EXPECT_TRUE(server.Running());
}

// A probe server on the same engine; `env` adds to its environment.
Server StartProbe(std::vector<std::pair<std::string, std::string>> env = {}) {
  ServerOptions options;
  options.binary = "queue_probe";
  options.port = blackbox::FreePort();
  options.env = std::move(env);
  // Added after the assignment above, which replaces the whole list. The port goes both into the
  // options and to the probe, and the two must agree.
  options.env.emplace_back("PROBE_PORT", std::to_string(options.port));
  return Server::Start(options);
}

TEST(HeaderWallTest, NoHeaderValueEndsItsLine) {
  Server probe = StartProbe();
  const std::string raw =
      Client(probe.Port()).SendRaw("GET /split HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(blackbox::ParseResponse(raw).status, 500);
  EXPECT_THAT(raw, Not(HasSubstr("Set-Cookie")));
  EXPECT_THAT(raw, Not(HasSubstr("Location")));
  // The reason stays in the log; the client sees just a 500, without the offending field.
  EXPECT_THAT(probe.Log(), HasSubstr("header field Location holds a control character"));
}

TEST(ConnectionCapTest, ConnectionsPastTheCapAreClosedAtOnce) {
  constexpr int kCap = 4;
  Server probe = StartProbe({{"PROBE_MAX_CONNECTIONS", std::to_string(kCap)}});
  // Start() saw the port open with a connection of its own; let it go.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // Each is in the middle of its next request, so none is idle.
  std::vector<std::unique_ptr<SlowClient>> held;
  for (int i = 0; i < kCap; ++i) {
    held.push_back(std::make_unique<SlowClient>(probe.Port()));
    // Reading a full answer first proves the connection was accepted and holds a place. The
    // unfinished request then keeps it from being idle, since at the cap an idle connection would
    // be closed to make room and the extra one would be served.
    held.back()->Send("GET /hits HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_THAT(held.back()->ReadAnswer(), HasSubstr("200 OK")) << i;
    held.back()->Send("GET /hits HTTP/1.1\r\n");
  }
  // Gives the server time to see the unfinished requests before the extra connection arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  {
    SlowClient extra(probe.Port());
    ASSERT_TRUE(extra.ok());
    extra.Send("GET /hits HTTP/1.1\r\nHost: x\r\n\r\n");
    const auto [got, took] = extra.ReadUntilClosed();
    EXPECT_EQ(got, "");
    EXPECT_LT(took, std::chrono::seconds(2));
  }
  // Destroying the client closes its socket; the pause lets the server notice before the next
  // connection.
  held.pop_back();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Client(probe.Port()).Get("/hits").status, 200) << "a place came free";
}

// Opens `count` connections from `source`, each served once and then idle,
// in order, so the first has been idle longest.
std::vector<std::unique_ptr<SlowClient>> IdleConnections(int port, const char* source, int count) {
  std::vector<std::unique_ptr<SlowClient>> held;
  for (int i = 0; i < count; ++i) {
    held.push_back(std::make_unique<SlowClient>(port, source));
    held.back()->Send("GET /hits HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_THAT(held.back()->ReadAnswer(), HasSubstr("200 OK")) << source << " " << i;
    // Spaces out the moments at which the connections become idle, so their order by age is clear.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return held;
}

// Whether a new connection from `source` is served.
bool Served(int port, const char* source) {
  SlowClient c(port, source);
  if (!c.ok()) return false;
  // Asking for the close ends the read after one answer and frees the place again, so this probe
  // does not itself fill a cap.
  c.Send("GET /hits HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  // A connection closed without an answer yields an empty string and so counts as not served.
  return c.ReadUntilClosed().first.find("200 OK") != std::string::npos;
}

TEST(ConnectionCapTest, OneAddressPastItsCapLeavesAnotherServed) {
  constexpr int kPerAddress = 3;
  Server probe = StartProbe({{"PROBE_MAX_PER_ADDRESS", std::to_string(kPerAddress)}});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  auto held = IdleConnections(probe.Port(), "127.0.0.1", kPerAddress);
  {
    // The held connections are idle, yet none gives way: past the cap of one address the newcomer
    // is closed, unlike at the overall cap tested below.
    SlowClient extra(probe.Port(), "127.0.0.1");
    ASSERT_TRUE(extra.ok());
    extra.Send("GET /hits HTTP/1.1\r\nHost: x\r\n\r\n");
    const auto [got, took] = extra.ReadUntilClosed();
    EXPECT_EQ(got, "") << "past its address's cap";
    EXPECT_LT(took, std::chrono::seconds(2));
  }
  EXPECT_TRUE(Served(probe.Port(), "127.0.0.2")) << "another address";
  // The held connections still work, and one let go makes room for its address.
  held.back()->Send("GET /hits HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_THAT(held.back()->ReadAnswer(), HasSubstr("200 OK"));
  held.pop_back();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Served(probe.Port(), "127.0.0.1"));
}

TEST(ConnectionCapTest, AtTheCapTheOldestIdleConnectionMakesRoom) {
  constexpr int kCap = 4;
  Server probe = StartProbe({{"PROBE_MAX_CONNECTIONS", std::to_string(kCap)}});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  auto held = IdleConnections(probe.Port(), "127.0.0.1", kCap);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Four idle connections fill the cap, so this fifth can be served only if one of them is closed.
  EXPECT_TRUE(Served(probe.Port(), "127.0.0.2")) << "a new client at the cap";
  const auto [got, took] = held.front()->ReadUntilClosed();
  EXPECT_EQ(got, "") << "the oldest idle connection was closed";
  EXPECT_LT(took, std::chrono::seconds(2));
  // Starts at 1 because the first connection is the one that was closed.
  for (std::size_t i = 1; i < held.size(); ++i) {
    held[i]->Send("GET /hits HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_THAT(held[i]->ReadAnswer(), HasSubstr("200 OK")) << "the younger ones stay: " << i;
  }
}

TEST(BodyBudgetTest, ALargeBodyPastTheBudgetIsRefusedWhileSmallOnesPass) {
  constexpr std::size_t kBudget = 1u << 20;
  Server probe = StartProbe({{"PROBE_BODY_BUDGET", std::to_string(kBudget)}});
  // Builds the head only; callers append as much of the body as they want sent.
  auto post = [](std::size_t length) {
    return "POST /count HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) +
           "\r\n\r\n";
  };
  // Holds most of the budget with a body still coming.
  SlowClient first(probe.Port());
  // Announces 921600 bytes and sends 819200, leaving the request 100 KiB short and its memory in
  // use.
  first.Send(post(900u << 10) + std::string(800u << 10, 'a'));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  SlowClient second(probe.Port());
  // 800 KiB held and 300 KiB sent here make 1100 KiB, past the budget of 1024 KiB; the announced
  // lengths together exceed it too.
  second.Send(post(900u << 10) + std::string(300u << 10, 'b'));
  const auto [refused, took] = second.ReadUntilClosed();
  EXPECT_THAT(refused, testing::StartsWith("HTTP/1.1 503 Service Unavailable\r\n"));
  EXPECT_LT(took, std::chrono::seconds(5));
  SlowClient small(probe.Port());
  // Even beside the 900 KiB announced by the first request, 1000 bytes fit in the budget.
  small.Send(post(1000) + std::string(1000, 'c'));
  EXPECT_THAT(small.ReadAnswer(), HasSubstr("200 OK")) << "a small body passes";

  // The missing 100 KiB complete the first body, which was admitted before and is still served
  // after the refusal.
  first.Send(std::string(100u << 10, 'a'));
  EXPECT_THAT(first.ReadAnswer(), HasSubstr("200 OK"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  SlowClient third(probe.Port());
  // 900 KiB fit in the budget only if the first request's share has been given back.
  third.Send(post(900u << 10) + std::string(900u << 10, 'd'));
  EXPECT_THAT(third.ReadAnswer(), HasSubstr("200 OK")) << "the budget came back";
}

}  // namespace
