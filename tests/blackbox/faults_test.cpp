// Faults from outside while the server runs: its database turning read-only
// or vanishing with its directory, bodies over the limits, malformed cookies,
// headers and escapes, invalid UTF-8 in every text field, clients that go
// away mid-request. The server answers each with a clear error, keeps
// serving, and stores nothing partial.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/blackbox/blackbox.h"
#include "tests/blackbox/database_file.h"

namespace {

namespace fs = std::filesystem;
using Form = std::vector<std::pair<std::string, std::string>>;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Signs a new user in and adds one vehicle; returns the vehicle's id.
std::string SignInWithVehicle(blackbox::Client& c, const std::string& name) {
  // ASSERT_* needs a function that returns void, so failures here are only recorded; the caller
  // learns that something went wrong from the empty id.
  EXPECT_TRUE(blackbox::RegisterAndSignIn(c, name, name + "@example.com", "password1"));
  const auto res = c.PostForm("/vehicles/add", {{"name", "Golf"},
                                                {"make", "Volkswagen"},
                                                {"model", "Golf"},
                                                {"year", "2020"},
                                                {"fuel_type", "Diesel"},
                                                {"is_active", "on"}});
  EXPECT_EQ(res.status, 303);
  const std::string page = c.Get("/add").body;
  // The id is read from the vehicle list of the add page. The search finds the end of the option
  // with its label, then goes back to the nearest option start before it; 15 is the length of that
  // start up to and including the quote. In `<option value="7">Golf</option>` the label is found
  // at 17, the id starts at 15, and "7" is returned. A further attribute after the value does no
  // harm, since the id ends at the next quote.
  const auto at = page.find(">Golf</option>");
  if (at == std::string::npos) return "";
  const auto start = page.rfind("<option value=\"", at) + 15;
  return page.substr(start, page.find('"', start) - start);
}

// A stop that passes the form's rules, so a refusal must come from the fault under test: 40 litres
// at 1.5 make 60, and over 500 km they are 8 L/100km. The values are plain text; whoever sends the
// form encodes them.
Form StopForm(const std::string& vehicle, const std::string& notes) {
  return {{"date", "2024-02-05"},     {"vehicle_id", vehicle}, {"station_name", "Aral"},
          {"location", "Main St"},    {"fuel_type", "Diesel"}, {"amount", "40"},
          {"price_per_liter", "1.5"}, {"total_cost", "60"},    {"currency", "EUR"},
          {"odometer", "1000"},       {"trip_length", "500"},  {"notes", notes}};
}

// Both arguments are pasted in as they are. The vehicle id becomes a bare number, so an empty one
// would break the JSON, and the notes are not escaped, which lets a caller put JSON escapes or
// invalid bytes into the body. A quote in the notes would end the string early.
std::string StopJSON(const std::string& vehicle, const std::string& notes) {
  return R"({"vehicle_id":)" + vehicle +
         R"(,"date":"2024-02-06","station_name":"Shell","location":"A","fuel_type":"Diesel",)"
         R"("liters":30,"price_per_l":1.6,"total_price":48,"currency":"EUR","odometer":1500,)"
         R"("trip_length":500,"notes":")" +
         notes + R"("})";
}

blackbox::Response PostJSON(blackbox::Client& c, const std::string& body) {
  return c.Send("POST", "/api/fuel-stops", {{"Content-Type", "application/json"}}, body);
}

// Makes a directory and the files in it unwritable, also for root (which
// ignores permission bits but not the immutable attribute); undone on scope
// exit.
class ReadOnly {
 public:
  // The change is made at once, but a constructor cannot return whether it worked, so ask ok()
  // before relying on it.
  explicit ReadOnly(std::string dir) : dir_(std::move(dir)) { Apply(true); }
  // Runs also when an ASSERT leaves the scope early, so the directory can still be cleaned up
  // afterwards. Copying is deleted because the end of a copy would lift the protection while the
  // first object still counts on it.
  ~ReadOnly() { Apply(false); }
  ReadOnly(const ReadOnly&) = delete;
  ReadOnly& operator=(const ReadOnly&) = delete;
  bool ok() const { return ok_; }

 private:
  // Used for both directions, and the files are listed afresh each time. While the directory is
  // unwritable no file can be added to it or removed from it, so undoing finds the same files that
  // were changed.
  void Apply(bool on) {
    std::vector<fs::path> paths;
    for (const auto& e : fs::directory_iterator(dir_)) {
      // A prefix match, because SQLite keeps its journal or write-ahead log beside the database
      // under the same name with a suffix, such as "fuel_stops.db-wal".
      if (e.path().filename().string().rfind("fuel_stops.db", 0) == 0) paths.push_back(e.path());
    }
    // The directory counts too: with the files alone protected, SQLite could still create a new
    // journal next to the database.
    paths.push_back(dir_);
    ok_ = true;
    for (const auto& p : paths) {
      if (::geteuid() == 0) {
        const std::string cmd =
            std::string("chattr ") + (on ? "+i" : "-i") + " '" + p.string() + "'";
        // The command stands before `&& ok_` so that it runs for each path even after one has
        // failed. The other way round, one failure while undoing would leave the remaining files
        // immutable.
        ok_ = std::system(cmd.c_str()) == 0 && ok_;
      } else {
        // Touches the owner's write bit and leaves the other bits as they are. A failure here is
        // thrown as an exception and does not show in ok_.
        fs::permissions(p, fs::perms::owner_write,
                        on ? fs::perm_options::remove : fs::perm_options::add);
      }
    }
  }
  std::string dir_;
  bool ok_ = false;
};

TEST(DatabaseFaults, ReadOnlyDatabaseRefusesWritesClearlyAndRecovers) {
  auto server = blackbox::Server::Start();
  blackbox::Client c(server.Port());
  const std::string vehicle = SignInWithVehicle(c, "readonly");
  ASSERT_FALSE(vehicle.empty());
  ASSERT_EQ(c.PostForm("/add", StopForm(vehicle, "before")).status, 303);
  {
    ReadOnly guard(server.Dir());
    // Where the protection cannot be set up the test fails at this point, as the checks below
    // would otherwise run against a writable database and mean nothing.
    ASSERT_TRUE(guard.ok()) << "cannot make the database read-only here";

    const auto form = c.PostForm("/add", StopForm(vehicle, "while read-only"));
    // Status 303 proves little by itself, since an accepted form is redirected as well; the
    // Location tells the two apart. The JSON API reports the same failure by its status.
    EXPECT_EQ(form.status, 303);
    EXPECT_THAT(form.Header("Location"), StartsWith("/add?error="));
    const auto api = PostJSON(c, StopJSON(vehicle, "while read-only"));
    EXPECT_EQ(api.status, 500);
    EXPECT_THAT(api.body, HasSubstr("Failed to create fuel stop"));
    // Reading goes on.
    EXPECT_EQ(c.Get("/dashboard").status, 200);
    EXPECT_EQ(c.Get("/api/fuel-stops").status, 200);
  }
  EXPECT_TRUE(server.Running());
  auto db = blackbox::OpenDatabase(server);
  // The one row is the stop noted "before", so neither of the two refused writes left anything
  // behind. The database is opened after the guard's block has ended and the files are writable
  // again.
  EXPECT_EQ(blackbox::QueryInt(db, "SELECT COUNT(*) FROM fuel_stops"), 1);
  EXPECT_EQ(blackbox::QueryText(db, "PRAGMA integrity_check"), "ok");
  // Writable again: the next add goes through.
  EXPECT_THAT(c.PostForm("/add", StopForm(vehicle, "after")).Header("Location"),
              StartsWith("/dashboard?success="));
  EXPECT_EQ(blackbox::QueryInt(db, "SELECT COUNT(*) FROM fuel_stops"), 2);
}

// The database goes into a subdirectory of a temporary working directory, so that it can be
// removed while the working directory itself stays. OpenDatabase looks for the file directly in
// the server's directory and does not fit here; the test judges by the answers, the log and the
// file system.
TEST(DatabaseFaults, RemovedDatabaseDirectoryGivesErrorsNotACrash) {
  // mkdtemp writes the generated name over the X's, which is why this is a writable array and not
  // a pointer to a literal.
  char tmpl[] = "/tmp/pumpwise-bb-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  fs::create_directory(fs::path(tmpl) / "data");
  blackbox::ServerOptions options;
  options.work_dir = tmpl;
  options.env = {{"DB_PATH", "data/fuel_stops.db"}};
  auto server = blackbox::Server::Start(options);
  blackbox::Client c(server.Port());
  const std::string vehicle = SignInWithVehicle(c, "vanishing");
  ASSERT_FALSE(vehicle.empty());
  ASSERT_EQ(c.PostForm("/add", StopForm(vehicle, "before")).status, 303);

  // On Linux a file that is removed while open lives on for those who hold it open. Reads on such
  // a connection may therefore still succeed, which is why the dashboard below may answer 200 or
  // 500.
  fs::remove_all(fs::path(tmpl) / "data");
  // Repeated, so that a failed write which spoils the server's state for the next request shows up
  // too.
  for (int i = 0; i < 5; ++i) {
    const auto form = c.PostForm("/add", StopForm(vehicle, "into nothing"));
    EXPECT_EQ(form.status, 303);
    EXPECT_THAT(form.Header("Location"), StartsWith("/add?error="));
    const auto api = PostJSON(c, StopJSON(vehicle, "into nothing"));
    EXPECT_EQ(api.status, 500);
    EXPECT_THAT(api.body, HasSubstr("\"code\":500"));
    // A page either still reads what its connection holds or says it cannot.
    const int page = c.Get("/dashboard").status;
    EXPECT_TRUE(page == 200 || page == 500) << page;
  }
  EXPECT_TRUE(server.Running());
  EXPECT_THAT(server.Log(), HasSubstr("Error creating fuel stop"));
  // The server must not quietly make a new, empty database directory and carry on with that.
  EXPECT_FALSE(fs::exists(fs::path(tmpl) / "data"));
}

// The tests of this fixture share one server, one signed-in client and one vehicle, and the rows
// they store add up. A test therefore compares Stops() before and after its own requests and does
// not expect a fixed total, which also keeps it independent of the order in which the tests run.
class InputFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<blackbox::Server>(blackbox::Server::Start());
    client_ = std::make_unique<blackbox::Client>(server_->Port());
    vehicle_ = SignInWithVehicle(*client_, "inputs");
  }
  static void TearDownTestSuite() {
    client_.reset();
    server_.reset();
  }
  // Checked after each test, so a crash is reported with the test that caused it, together with
  // the server's log.
  void TearDown() override { ASSERT_TRUE(server_->Running()) << server_->Log(); }

  // Opens its own connection for each count and closes it on return, so the test holds no lock on
  // the file while the server handles the next request.
  static std::int64_t Stops() {
    auto db = blackbox::OpenDatabase(*server_);
    return blackbox::QueryInt(db, "SELECT COUNT(*) FROM fuel_stops");
  }

  static inline std::unique_ptr<blackbox::Server> server_;
  static inline std::unique_ptr<blackbox::Client> client_;
  static inline std::string vehicle_;
};

TEST_F(InputFaults, BodyOverTheLimitIsTooLargeAndStoresNothing) {
  const auto before = Stops();
  // 11 << 20 is 11 MiB, or 11534336 bytes. This size still gets a proper 413 answer, on the form
  // and on the API alike; the test after this one goes to 33 MiB, where an answer is no longer
  // expected.
  Form form = StopForm(vehicle_, std::string(11 << 20, 'x'));
  const auto res = client_->PostForm("/add", form);
  EXPECT_EQ(res.status, 413);
  EXPECT_EQ(res.body, "413 Request Entity Too Large\n");
  const auto api = PostJSON(*client_, StopJSON(vehicle_, std::string(11 << 20, 'y')));
  EXPECT_EQ(api.status, 413);
  EXPECT_EQ(Stops(), before);
}

TEST_F(InputFaults, BodyOverTheEngineLimitClosesTheConnectionOnly) {
  const auto before = Stops();
  const std::string body(33 << 20, 'z');
  // Built by hand with a correct Content-Length, so that the size of the body is the one thing
  // wrong with the request.
  const std::string raw =
      "POST /add HTTP/1.1\r\nHost: x\r\nConnection: close\r\nCookie: session_id=" +
      client_->Cookie("session_id") +
      "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  const std::string answer = client_->SendRaw(raw);
  // An empty answer passes as well, since the connection may be closed without one. What matters
  // is that the post was not accepted, that no row was added, and that the next request on the
  // shared client is served.
  EXPECT_THAT(answer, Not(HasSubstr("303 See Other")));
  EXPECT_EQ(Stops(), before);
  EXPECT_EQ(client_->Get("/dashboard").status, 200);
}

TEST_F(InputFaults, MalformedCookiesHeadersAndEscapesGetPlainAnswers) {
  const std::string session = "session_id=" + client_->Cookie("session_id");
  struct Case {
    std::string raw;
    // Any of these; 0: the engine closes the connection without an answer,
    // as it does for a request it cannot parse.
    std::vector<int> statuses;
  };
  // Requests without a usable session are expected to be sent on with 303, also when they name a
  // user in X-User-ID headers. Those with the real session get as far as the path, the query or
  // the body. The second Cookie header counts too, or the case with `x=1` in the first would not
  // give 200. Each Content-Length matches its body exactly, 9 for `notes=%zz`, because the server
  // would wait for the rest of a longer one.
  const std::vector<Case> cases = {
      {"GET /dashboard HTTP/1.1\r\nCookie: session_id=%zz\"\r\n\r\n", {303}},
      {"GET /dashboard HTTP/1.1\r\nCookie: ;;;=;session_id\r\n\r\n", {303}},
      {"GET /dashboard HTTP/1.1\r\nCookie: session_id=" + std::string(6000, 'a') + "\r\n\r\n",
       {303, 400, 431}},
      {"GET /dashboard HTTP/1.1\r\nCookie: session_id=\xff\xfe\x01\r\n\r\n", {0, 303, 400}},
      {"GET /dashboard HTTP/1.1\r\nCookie: x=1\r\nCookie: " + session + "\r\n\r\n", {200}},
      {"GET /dashboard HTTP/1.1\r\nNoColonHere\r\n\r\n", {0, 400}},
      {"GET /dashboard HTTP/1.1\r\nX-User-ID: 1\r\nX-Username: root\r\n\r\n", {303}},
      {"GET /edit/%zz HTTP/1.1\r\n"
       "Cookie: " +
           session + "\r\n\r\n",
       {400, 404}},
      {"GET /% HTTP/1.1\r\n\r\n", {400, 404}},
      {"GET /edit/%00 HTTP/1.1\r\nCookie: " + session + "\r\n\r\n", {400, 404}},
      {"GET /edit/99999999999999999999999 HTTP/1.1\r\nCookie: " + session + "\r\n\r\n", {400, 404}},
      {"GET /dashboard?success=%E2%82&error=%zz HTTP/1.1\r\nCookie: " + session + "\r\n\r\n",
       {200}},
      {"POST /add HTTP/1.1\r\nCookie: " + session +
           "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
           "9\r\n\r\nnotes=%zz",
       {400}},
      {"POST /api/fuel-stops HTTP/1.1\r\nCookie: " + session +
           "\r\nContent-Type: application/json\r\nContent-Length: 6\r\n\r\n{\"a\":\xff",
       {400}},
      {"GARBAGE\r\n\r\n", {0, 400}},
      {"GET / HTTP/9.9\r\n\r\n", {0, 303, 400, 505}},
  };
  const auto before = Stops();
  for (const auto& c : cases) {
    std::string raw = c.raw;
    // The two headers go right after the first line, so the cases need not repeat them.
    // "GARBAGE\r\n\r\n" becomes "GARBAGE\r\nHost: x\r\nConnection: close\r\n\r\n". With
    // `Connection: close` the end of the answer is the end of the connection. A new case must
    // contain a line end for this to work.
    raw.insert(raw.find("\r\n") + 2, "Host: x\r\nConnection: close\r\n");
    const std::string answer = client_->SendRaw(raw);
    const int status = answer.empty() ? 0 : blackbox::ParseResponse(answer).status;
    // The message is cut at 80 characters because one of the cases carries a cookie of 6000.
    EXPECT_THAT(c.statuses, ::testing::Contains(status)) << c.raw.substr(0, 80);
    ASSERT_TRUE(server_->Running()) << server_->Log();
  }
  EXPECT_EQ(Stops(), before);
  // A text in the query string shows escaped.
  const auto page = client_->Get("/settings?error=%3Cscript%3Ealert(1)%3C%2Fscript%3E");
  // Looks for the script together with its text, since the page may well have script tags of its
  // own.
  EXPECT_THAT(page.body, Not(HasSubstr("<script>alert(1)")));
  EXPECT_THAT(page.body, HasSubstr("&lt;script&gt;alert(1)"));
}

TEST_F(InputFaults, InvalidUtf8InEveryTextFieldIsStoredAndShownEscaped) {
  // Three kinds of broken UTF-8 around some markup: FF and FE, which occur nowhere in valid text;
  // C3 followed by "(" where a continuation byte has to stand; and E2 82, a three-byte character
  // that lacks its last byte. The markup in the middle shows whether escaping still works between
  // invalid bytes.
  const std::string bad = "\xff\xfe<b>&\xc3\x28\xe2\x82";
  // A vehicle with every text field bad.
  auto res = client_->PostForm("/vehicles/add", {{"name", "V" + bad},
                                                 {"make", bad},
                                                 {"model", bad},
                                                 {"year", "2020"},
                                                 {"license_plate", bad},
                                                 {"fuel_type", "Diesel"},
                                                 {"notes", bad},
                                                 {"is_active", "on"}});
  EXPECT_EQ(res.status, 303);
  EXPECT_THAT(res.Header("Location"), StartsWith("/vehicles?success="));
  // A stop through the form and one through the API.
  Form form = StopForm(vehicle_, bad);
  // The notes are already bad through StopForm. Date, numbers, fuel type and currency stay valid,
  // so that the stop is accepted and its texts reach the pages.
  for (auto& [key, value] : form) {
    if (key == "station_name" || key == "location") value = "S" + bad;
  }
  res = client_->PostForm("/add", form);
  EXPECT_THAT(res.Header("Location"), StartsWith("/dashboard?success="));
  res = PostJSON(*client_, StopJSON(vehicle_, "\\u00e9" + std::string("\xff<i>")));
  EXPECT_TRUE(res.status == 201 || res.status == 400) << res.status << " " << res.body;

  for (const std::string path : {"/dashboard", "/vehicles", "/add"}) {
    const auto page = client_->Get(path);
    EXPECT_EQ(page.status, 200) << path;
    EXPECT_THAT(page.body, Not(HasSubstr("<b>&"))) << path;
    EXPECT_THAT(page.body, Not(HasSubstr("<i>"))) << path;
  }
  EXPECT_THAT(client_->Get("/dashboard").body, HasSubstr("&lt;b&gt;&amp;"));
  EXPECT_THAT(client_->Get("/vehicles").body, HasSubstr("&lt;b&gt;&amp;"));
  // The API's JSON stays valid: invalid bytes become U+FFFD.
  const auto list = client_->Get("/api/fuel-stops");
  EXPECT_EQ(list.status, 200);
  // With exceptions turned off a parse error gives a discarded value. The parser rejects invalid
  // UTF-8 inside strings, so a bad byte passed through unchanged would be caught here.
  const auto parsed = nlohmann::json::parse(list.body, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << list.body.substr(0, 300);
  // This is the six-character escape in the raw text and not the decoded character, so the API
  // must also write the replacement as ASCII.
  EXPECT_THAT(list.body, HasSubstr("\\ufffd"));
  // The registration and settings text fields too.
  blackbox::Client other(server_->Port());
  const auto reg = blackbox::Register(other, "u" + bad, "e" + bad + "@example.com", "password1");
  EXPECT_TRUE(reg.status == 200 || reg.status == 303) << reg.status;
  EXPECT_THAT(reg.body, Not(HasSubstr("<b>&")));
  // If this is accepted, the shared user has a new name from here on. The client goes on by its
  // session cookie, which does not depend on the name it signed in with.
  const auto settings = client_->PostForm(
      "/settings/profile",
      {{"username", "n" + bad}, {"email", bad + "@example.com"}, {"base_currency", "EUR"}});
  EXPECT_EQ(settings.status, 303);
  EXPECT_EQ(client_->Get("/settings").status, 200);
  EXPECT_THAT(client_->Get("/settings").body, Not(HasSubstr("<b>&")));
}

TEST_F(InputFaults, ClientsThatDisconnectMidRequestLeaveTheServerServing) {
  const std::string session = "session_id=" + client_->Cookie("session_id");
  const auto before = Stops();
  const std::string body = blackbox::FormEncode(StopForm(vehicle_, "cut off"));
  // The requests break off at different points: after connecting, within the request line, within
  // the headers, and halfway through the body. The last one is complete, with its 36 bytes of
  // body, but has a wrong password. None of them may add a stop.
  const std::vector<std::string> partial = {
      "",
      "GET /dash",
      "GET /dashboard HTTP/1.1\r\nHost: x\r\nCookie: " + session,
      "POST /add HTTP/1.1\r\nHost: x\r\nCookie: " + session +
          "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, body.size() / 2),
      // Complete, but nobody waits for the answer (bcrypt runs meanwhile).
      "POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 36\r\n\r\nusername=inputs&password=password1xx",
  };
  std::vector<std::thread> clients;
  for (int round = 0; round < 8; ++round) {
    for (const auto& raw : partial) {
      // Port and request are copied into the thread. Eight rounds of five requests make 40
      // connections that open and vanish at nearly the same time.
      clients.emplace_back([port = server_->Port(), raw] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The server may close its end first. MSG_NOSIGNAL turns the SIGPIPE that would then kill
        // the whole test program into an ordinary error, which is ignored here because the
        // connection is given up anyway.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
          (void)::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
        }
        ::close(fd);
      });
    }
  }
  for (auto& t : clients) t.join();
  // Gives the server time to notice the closed connections and to finish the work it has begun, so
  // that a row stored late would still be counted below.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(server_->Running());
  EXPECT_EQ(client_->Get("/dashboard").status, 200);
  EXPECT_EQ(Stops(), before);
}

// The server's database file locked by another process, as the sqlite3
// shell's BEGIN EXCLUSIVE does, for `hold` from the moment this is made.
class OutsideLock {
 public:
  // The lock is held by a thread with a connection of its own. The constructor waits until BEGIN
  // EXCLUSIVE has succeeded, so whatever is sent after it meets a locked file. Path and time are
  // copied because the thread outlives the constructor.
  OutsideLock(const blackbox::Server& server, std::chrono::milliseconds hold) {
    std::promise<void> taken;
    auto ready = taken.get_future();
    thread_ = std::thread([path = server.Dir() + "/fuel_stops.db", hold, &taken] {
      SQLite::Database db(path, SQLite::OPEN_READWRITE);
      db.exec("BEGIN EXCLUSIVE");
      taken.set_value();
      std::this_thread::sleep_for(hold);
      db.exec("ROLLBACK");
    });
    ready.wait();
    taken_ = std::chrono::steady_clock::now();
  }
  // Blocks until the hold is over. Once the scope of an OutsideLock ends, the file is free again
  // and can be read.
  ~OutsideLock() { thread_.join(); }
  OutsideLock(const OutsideLock&) = delete;
  OutsideLock& operator=(const OutsideLock&) = delete;
  std::chrono::steady_clock::time_point Taken() const { return taken_; }

 private:
  std::thread thread_;
  std::chrono::steady_clock::time_point taken_;
};

// The defaults describe a post without an outcome: status 0 stands for no answer at all, and
// `stored` is set only by an answer that confirms the write.
struct Posted {
  std::string notes;
  int status = 0;
  bool stored = false;  // the answer says so
  double seconds = 0;
};

// A new stop by the form (even `i`) or the JSON API (odd `i`), noted by `notes`.
Posted PostStop(blackbox::Client& signedIn, const std::string& vehicle, int i,
                const std::string& notes) {
  // A client of its own with the same cookies: the posts run side by side on separate connections,
  // yet belong to one user.
  blackbox::Client c(signedIn.Port());
  c.Cookies() = signedIn.Cookies();
  Posted p{notes};
  const auto start = std::chrono::steady_clock::now();
  if (i % 2 == 0) {
    const auto res = c.PostForm("/add", StopForm(vehicle, notes));
    p.status = res.status;
    p.stored = res.Header("Location") == "/dashboard?success=Fuel+stop+added+successfully";
    // Statuses other than 303 are not judged here, as the caller checks for a missing answer. A
    // 303 must lead either to the exact success text or back to the form with an error.
    if (res.status == 303 && !p.stored) {
      EXPECT_THAT(res.Header("Location"), StartsWith("/add?error="));
    }
  } else {
    const auto res = PostJSON(c, StopJSON(vehicle, notes));
    p.status = res.status;
    p.stored = res.status == 201;
    if (!p.stored) {
      EXPECT_THAT(res.body, HasSubstr("\"code\":500")) << res.body;
    }
  }
  p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return p;
}

// `count` posts at once, each on its own connection.
std::vector<Posted> PostAtOnce(blackbox::Client& signedIn, const std::string& vehicle,
                               const std::string& wave, int count) {
  // The result has its full size before the threads start, and each thread writes to its own
  // element, so no lock is needed. The index is captured by value because it changes with the
  // loop; the rest can be captured by reference, as all threads are joined before the function
  // returns.
  std::vector<Posted> out(count);
  std::vector<std::thread> clients;
  for (int i = 0; i < count; ++i) {
    clients.emplace_back(
        [&, i] { out[i] = PostStop(signedIn, vehicle, i, wave + std::to_string(i)); });
  }
  for (auto& t : clients) t.join();
  return out;
}

// Writers of this process queue for their turn and then wait for the file:
// both waits share one budget, so every request is answered within it, and
// a write is stored exactly when its answer says so.
TEST(LockedDatabase, EveryWriteIsAnsweredInTimeAndStoredExactlyWhenConfirmed) {
  blackbox::Server server = blackbox::Server::Start();
  blackbox::Client c(server.Port());
  const std::string vehicle = SignInWithVehicle(c, "locked");
  std::vector<Posted> early, late;
  {
    // The file is locked from 0 to 8.5 seconds. The early posts start at 0 and run out of their 5
    // seconds while it is still locked. The late ones start at 6 and need to wait about 2.5
    // seconds, well within theirs. Changing one of these times means checking the others.
    OutsideLock lock(server, std::chrono::milliseconds(8500));
    early = PostAtOnce(c, vehicle, "early-", 16);  // their budget ends before the lock
    std::this_thread::sleep_until(lock.Taken() + std::chrono::seconds(6));
    late = PostAtOnce(c, vehicle, "late-", 16);  // the lock ends within their budget
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));  // for any write still going on
  auto db = blackbox::OpenDatabase(server);
  for (const auto& wave : {early, late}) {
    for (const Posted& p : wave) {
      SCOPED_TRACE(p.notes);
      EXPECT_NE(p.status, 0) << "no answer";
      // The budget of 5 seconds plus 2.5 for everything around it, such as a busy machine.
      EXPECT_LT(p.seconds, 5.0 + 2.5);
      // The notes differ for each post, from "early-0" to "late-15", so a row can be matched to
      // its answer. Comparing with exactly 1 also catches a write that was stored twice.
      EXPECT_EQ(blackbox::QueryInt(db, "SELECT count(*) FROM fuel_stops WHERE notes = ?", p.notes),
                p.stored ? 1 : 0);
    }
  }
  // The loop above would also pass on a server that refuses everything. These two lines settle
  // which wave has to fail and which has to succeed.
  for (const Posted& p : early) EXPECT_FALSE(p.stored) << p.notes;
  for (const Posted& p : late) EXPECT_TRUE(p.stored) << p.notes;
  EXPECT_TRUE(server.Running());
}

// A write whose client left while it waited for the file is given up: nobody
// would learn that it was stored, and a client that tries again would store it twice.
TEST(LockedDatabase, AWriteWhoseClientLeftIsNotStored) {
  blackbox::Server server = blackbox::Server::Start();
  blackbox::Client c(server.Port());
  const std::string vehicle = SignInWithVehicle(c, "leaving");
  const std::string cookie = "session_id=" + c.Cookie("session_id");
  std::vector<Posted> waited;
  {
    // Four posts at 100 ms each take about 0.4 seconds, so their clients are gone long before the
    // lock ends at 1.5.
    OutsideLock lock(server, std::chrono::milliseconds(1500));
    for (int i = 0; i < 4; ++i) {
      const std::string body = blackbox::FormEncode(StopForm(vehicle, "left-" + std::to_string(i)));
      const std::string raw = "POST /add HTTP/1.1\r\nHost: x\r\nCookie: " + cookie +
                              "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                              "Content-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
      const int fd = blackbox::Connect(server.Port());
      ASSERT_GE(fd, 0);
      // The whole request is sent, so nothing but the departure of the client can keep this write
      // from being stored.
      EXPECT_EQ(::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL), ssize_t(raw.size()));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // its write waits now
      ::close(fd);
    }
    // The counterpart: the same kind of write behind the same lock, but with clients that stay. It
    // shows that the missing rows are due to the closed connections and not to the lock.
    waited = PostAtOnce(c, vehicle, "waited-", 4);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  auto db = blackbox::OpenDatabase(server);
  EXPECT_EQ(blackbox::QueryInt(db, "SELECT count(*) FROM fuel_stops WHERE notes LIKE 'left-%'"), 0);
  for (const Posted& p : waited) {
    EXPECT_TRUE(p.stored) << p.notes;
    EXPECT_EQ(blackbox::QueryInt(db, "SELECT count(*) FROM fuel_stops WHERE notes = ?", p.notes),
              1);
  }
}

}  // namespace
