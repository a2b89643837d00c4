// Long answers beside short ones: while EXPORTS clients download the JSON
// export of a 100,000-stop history at once, another user's 100-stop
// dashboard is timed, one request after the other, and compared with the
// same dashboard on the quiet server (timed from when each request was due,
// one every 10 ms). Seeds the running server through its
// sign-up, sign-in and CSV import routes; talks only to 127.0.0.1.
// Usage: bench_exports PORT [EXPORTS] [STOPS]; with SERVER_PID set, also
// the server's RSS before and after the exports.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "tests/blackbox/blackbox.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kPassword = "bench-password-1";
// Rows per upload, well within the import's 10 MiB.
constexpr int kRowsPerImport = 25000;
// No run lasts longer than this, whatever the server does.
constexpr auto kMaxRun = std::chrono::seconds(180);

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_exports: %s\n", what.c_str());
  std::exit(1);
}

blackbox::Client SignedIn(int port, const std::string& name) {
  blackbox::Client c(port);
  if (!blackbox::RegisterAndSignIn(c, name, name + "@example.com", kPassword)) {
    Die("cannot sign up " + name);
  }
  return c;
}

// Rows `from` to `to` of the history in the export's CSV form.
std::string Rows(int from, int to) {
  std::string csv =
      "date,vehicle,station_name,location,fuel_type,liters,price_per_liter,total_price,"
      "currency,odometer,trip_length,notes\r\n";
  for (int i = from; i < to; ++i) {
    const int day = i % 3650;
    csv += fmt::format(
        "{:04}-{:02}-{:02},Golf,Station {},Ring 4,Diesel,{:.2f},1.{:03},{:.2f},EUR,"
        "{},{},{}\r\n",
        2000 + day / 365, 1 + day / 28 % 12, 1 + day % 28, i % 11, 30 + i % 20 * 0.5, 500 + i % 300,
        (30 + i % 20 * 0.5) * 1.6, 1000 + i * 500, 450 + i % 100, i % 5 == 0 ? "motorway" : "");
  }
  return csv;
}

void Import(blackbox::Client& c, const std::string& csv) {
  const std::string body =
      "--b0undary\r\nContent-Disposition: form-data; name=\"csv_file\"; "
      "filename=\"pumpwise.csv\"\r\nContent-Type: text/csv\r\n\r\n" +
      csv + "\r\n--b0undary--\r\n";
  const auto res = c.Send("POST", "/import/csv",
                          {{"Content-Type", "multipart/form-data; boundary=b0undary"}}, body);
  if (res.Header("Location").find("success") == std::string::npos) {
    Die("import refused: " + res.Header("Location"));
  }
}

void Seed(blackbox::Client& c, int stops) {
  for (int from = 0; from < stops; from += kRowsPerImport) {
    Import(c, Rows(from, std::min(stops, from + kRowsPerImport)));
  }
}

struct Download {
  int status = 0;
  std::size_t bytes = 0;
  double seconds = 0;
};

// One export, read as it comes and thrown away.
Download Export(int port, const std::string& cookie) {
  const auto start = Clock::now();
  Download d;
  const int fd = blackbox::Connect(port);
  if (fd < 0) return d;
  const std::string req =
      "GET /export/json HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: session_id=" + cookie +
      "\r\nConnection: close\r\n\r\n";
  if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == ssize_t(req.size())) {
    std::vector<char> buf(1 << 16);
    std::string head;
    while (Clock::now() - start < kMaxRun) {
      const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
      if (n <= 0) break;
      if (head.size() < 12) head.append(buf.data(), std::min<std::size_t>(n, 12));
      d.bytes += std::size_t(n);
    }
    if (head.size() >= 12) d.status = std::stoi(head.substr(9, 3));
  }
  ::close(fd);
  d.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return d;
}

struct Latencies {
  std::vector<double> ms;
  int failed = 0;
  double Quantile(double q) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, std::size_t(q * double(ms.size())))];
  }
};

// Times the dashboard until `done` or `limit`: one request every 10 ms, each
// timed from when it was due, so a stalled request counts for every one that
// could not start meanwhile (as a browser's user would see it).
Latencies TimeDashboard(blackbox::Client& c, const std::atomic<bool>& done, Clock::duration limit) {
  constexpr auto kEvery = std::chrono::milliseconds(10);
  Latencies l;
  const auto start = Clock::now();
  for (int k = 0; !done && Clock::now() < start + limit; ++k) {
    const auto due = start + k * kEvery;
    std::this_thread::sleep_until(due);
    const auto res = c.Get("/dashboard");
    if (res.status != 200) ++l.failed;
    l.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - due).count());
  }
  return l;
}

// The server's resident memory ("VmRSS", "VmHWM") in MiB; 0 without SERVER_PID.
double Memory(const std::string& key) {
  const char* pid = std::getenv("SERVER_PID");
  if (!pid) return 0;
  std::ifstream status(std::string("/proc/") + pid + "/status");
  for (std::string name; status >> name;) {
    double kib = 0;
    if (name == key + ":" && status >> kib) return kib / 1024;
  }
  return 0;
}

void Print(const char* what, Latencies l) {
  std::printf("%-28s %6zu requests  p50 %8.2f ms  p99 %8.2f ms  max %8.2f ms  failed %d\n", what,
              l.ms.size(), l.Quantile(0.5), l.Quantile(0.99), l.Quantile(1.0), l.failed);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) Die("usage: bench_exports PORT [EXPORTS] [STOPS]");
  const int port = std::atoi(argv[1]);
  const int exports = argc > 2 ? std::atoi(argv[2]) : 16;
  const int stops = argc > 3 ? std::atoi(argv[3]) : 100000;

  blackbox::Client exporter = SignedIn(port, "exporter");
  blackbox::Client viewer = SignedIn(port, "viewer");
  const auto seedStart = Clock::now();
  Seed(exporter, stops);
  Seed(viewer, 100);
  std::printf("seeded %d + 100 stops in %.1f s\n", stops,
              std::chrono::duration<double>(Clock::now() - seedStart).count());

  std::atomic<bool> never{false};
  Print("dashboard, quiet", TimeDashboard(viewer, never, std::chrono::seconds(3)));

  const Download alone = Export(port, exporter.Cookie("session_id"));
  std::printf("one export alone: status %d, %zu bytes, %.2f s\n", alone.status, alone.bytes,
              alone.seconds);

  const double idle = Memory("VmRSS");
  std::vector<Download> downloads(exports);
  std::atomic<int> running{exports};
  std::atomic<bool> allDone{false};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int i = 0; i < exports; ++i) {
    threads.emplace_back([&, i] {
      downloads[i] = Export(port, exporter.Cookie("session_id"));
      if (--running == 0) allDone = true;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Latencies busy = TimeDashboard(viewer, allDone, kMaxRun);
  for (auto& t : threads) t.join();
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  Print(fmt::format("dashboard, {} exports", exports).c_str(), busy);

  int ok = 0;
  int unavailable = 0;
  double slowest = 0;
  for (const Download& d : downloads) {
    ok += d.status == 200 && d.bytes >= alone.bytes;
    unavailable += d.status == 503;
    slowest = std::max(slowest, d.seconds);
  }
  std::printf("%d exports: %d whole, %d answered 503, slowest %.2f s, all done in %.2f s\n",
              exports, ok, unavailable, slowest, wall);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::printf("server RSS: %.1f MiB before the exports, %.1f MiB after, peak %.1f MiB\n", idle,
              Memory("VmRSS"), Memory("VmHWM"));
  return 0;
}
