// Black-box test support: start the real pumpwise binary in a temporary
// working directory, talk HTTP/1.1 to it with a cookie-keeping client, stop it.
//
//   blackbox::Server server = blackbox::Server::Start();   // config mode, free port
//   blackbox::Client client(server.Port());
//   blackbox::RegisterAndSignIn(client, "alice", "alice@example.com", "password123");
//   auto res = client.Get("/dashboard");
//   EXPECT_EQ(res.status, 200);
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace blackbox {

// build/pumpwise, from PUMPWISE_BUILD_DIR (set by CTest) or "build".
std::string BinaryPath(std::string_view name = "pumpwise");
// A TCP port on 127.0.0.1 that was free a moment ago.
int FreePort();
// True when something accepts connections on 127.0.0.1:port.
bool PortOpen(int port);
// A socket connected to 127.0.0.1:port with 30 s send and receive timeouts, or -1.
int Connect(int port);

struct ServerOptions {
  // Written as config.yaml and named by PUMPWISE_CONFIG_PATH. server.host
  // 127.0.0.1 and a free server.port are put in front unless `raw_config`.
  std::string config_extra;  // more YAML lines, e.g. "app:\n  environment: test\n"
  bool write_config = true;  // false: environment mode (no config file at all)
  bool raw_config = false;   // true: config_extra is the whole file
  std::string config_name = "config.yaml";
  // The port the server will listen on; 0: a free one written into the
  // configuration, or 8081 when there is no configuration or it is raw.
  int port = 0;
  // Extra environment; the child gets only PATH, HOME, TZ, the sanitizer
  // variables and these.
  std::vector<std::pair<std::string, std::string>> env;
  // Copy the repository's static/ into the working directory.
  bool copy_static = false;
  // Wait until the port accepts connections.
  bool wait_listening = true;
  std::chrono::milliseconds start_timeout{20000};
  // Starts on a picked free port that another process took first are tried
  // again on a new one, this many times in all.
  int port_attempts = 5;
  std::string binary = "pumpwise";
  // Run in this directory instead of a fresh one (it is removed with the
  // server all the same): a restart on the database a killed server left.
  std::string work_dir;
};

class Server {
 public:
  static Server Start(ServerOptions options = {});
  Server(Server&& other) noexcept;
  Server& operator=(Server&&) = delete;
  // Stops the process and removes the working directory. A test program that
  // ends otherwise takes its servers along (they get SIGKILL when the thread
  // that started them ends: start them from the main thread), and a reaper
  // process removes their directories.
  ~Server();

  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  const std::string& Dir() const { return dir_; }  // the working directory
  // The processor time the process has used so far, all its threads together,
  // in steps of the kernel's clock tick (10 ms); zero once it has ended.
  std::chrono::nanoseconds CpuTime() const;
  // Everything the process wrote to standard error / output so far.
  std::string Log() const;
  std::string Stdout() const;
  // Waits for the process to end by itself; its exit status, or none on timeout.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool Running();
  // Sends SIGTERM and reaps the process. A process found ended that nobody saw
  // end has its log printed on standard error.
  void Stop();

 private:
  Server() = default;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string dir_;
  std::optional<int> status_;
};

struct Response {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // First value of a header (name without regard to case), "" when absent.
  std::string Header(std::string_view name) const;
  std::vector<std::string> Headers(std::string_view name) const;
};

// The longest a request of a Client may take, from connecting to the end of
// its answer; a request that has not ended by then throws std::runtime_error
// naming it, so an endless or dripping answer fails its test in time.
inline constexpr std::chrono::milliseconds kRequestDeadline = std::chrono::seconds(60);
// The longest answer a Client reads; a longer one throws as well.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t(256) << 20;

// Reads what arrives on the connected socket `fd` until the peer closes it,
// stays silent for 30 s, or `whole` (when given) finds the bytes so far a
// whole answer; "" for an fd below 0. Past `deadline` or kMaxAnswerBytes it
// throws std::runtime_error naming `what`.
std::string ReadFrom(int fd, std::chrono::steady_clock::time_point deadline, std::string_view what,
                     const std::function<bool(std::string_view)>& whole = nullptr);

// A minimal HTTP/1.1 client on 127.0.0.1: one connection per request, the
// cookies that the server sets are kept and sent back. An answer that stays
// silent for 30 s is taken as it stands; see kRequestDeadline for the rest.
class Client {
 public:
  explicit Client(int port) : port_(port) {}

  Response Get(std::string_view target,
               const std::vector<std::pair<std::string, std::string>>& headers = {});
  // A URL-encoded form post.
  Response PostForm(std::string_view target,
                    const std::vector<std::pair<std::string, std::string>>& form);
  Response Send(std::string_view method, std::string_view target,
                const std::vector<std::pair<std::string, std::string>>& headers = {},
                std::string_view body = "");
  // Sends `raw` as it is and returns the raw answer (read until close).
  std::string SendRaw(std::string_view raw);

  std::map<std::string, std::string>& Cookies() { return cookies_; }
  std::string Cookie(const std::string& name) const;
  int Port() const { return port_; }
  // In place of kRequestDeadline for this client's requests.
  void SetDeadline(std::chrono::milliseconds deadline) { deadline_ = deadline; }

 private:
  void Remember(const Response& res);
  int port_;
  std::map<std::string, std::string> cookies_;
  std::chrono::milliseconds deadline_ = kRequestDeadline;
};

// Parses a raw HTTP/1.1 answer (status line, headers, body by Content-Length,
// chunked transfer or until the end).
Response ParseResponse(std::string_view raw, bool head = false);
// The content of one whole gzip member, read by zlib; nullopt when it is not one.
std::optional<std::string> Gunzip(std::string_view packed);
// What the bytes of a gzip member decompress to so far, whether it ended or not.
std::string GunzipSoFar(std::string_view packed);
// "a=1&b=x+y", each value form-encoded.
std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& form);
// A redirect target up to its first "&": the path and the outcome text,
// without the form fields that a refused post carries back to its form.
std::string OutcomeTarget(std::string_view location);

// Account helpers through the real pages.
Response Register(Client& c, std::string_view username, std::string_view email,
                  std::string_view password, std::string_view currency = "EUR");
Response SignIn(Client& c, std::string_view username, std::string_view password);
// Registers, signs in and checks that a session cookie came back.
bool RegisterAndSignIn(Client& c, std::string_view username, std::string_view email,
                       std::string_view password);
// The server's processor time spent on signing in as each of `usernames` with
// the password "not-the-password", summed over `rounds` rounds that take the
// names in turn, so that other load on the machine falls on all alike. Every
// answer is handed to `check`.
std::vector<std::chrono::nanoseconds> WrongSignInCosts(
    const Server& server, const std::vector<std::string>& usernames, int rounds,
    const std::function<void(const Response&)>& check);

}  // namespace blackbox
