// pumpwise-classic started as a real process on port 8081 with a scratch
// working directory holding a copy of the repository's templates/.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/blackbox/blackbox.h"

namespace {

namespace fs = std::filesystem;
using blackbox::Client;
using blackbox::Response;
using testing::HasSubstr;

// The variables the black-box library reads, unless the caller set them.
const bool kEnvironment = [] {
  ::setenv("PUMPWISE_SOURCE_DIR", PUMPWISE_TEST_SOURCE_DIR, 0);
  ::setenv("PUMPWISE_BUILD_DIR", PUMPWISE_TEST_BUILD_DIR, 0);
  // The value only gives the lambda something to initialise, which makes it run before main() and
  // so before any test. The last argument 0 of setenv keeps a value that is already set.
  return true;
}();

// Relies on kEnvironment having set the variable, because a std::string must not be built from a
// null pointer.
std::string SourceDir() {
  return std::getenv("PUMPWISE_SOURCE_DIR");
}

// Other tests of the tree may hold the port for a moment.
bool WaitPortFree() {
  // Gives up after 300 pauses of 100 ms, about 30 seconds.
  for (int i = 0; i < 300 && blackbox::PortOpen(8081); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Asks once more, so a port freed during the last pause still counts as free.
  return !blackbox::PortOpen(8081);
}

// The options shared by each start in this file. Tests that expect the program to exit also turn
// wait_listening off, since no port would open for them.
blackbox::ServerOptions ClassicOptions() {
  blackbox::ServerOptions o;
  o.binary = "pumpwise-classic";
  o.write_config = false;
  return o;
}

// Starts the program once port 8081 is free and makes sure that it, not some
// other process of the machine, is the one answering there.
std::optional<blackbox::Server> StartClassic() {
  for (int attempt = 0; attempt < 5; ++attempt) {
    // A port still busy after the full wait ends the attempts, instead of waiting up to five times
    // 30 seconds.
    if (!WaitPortFree()) break;
    try {
      blackbox::Server server = blackbox::Server::Start(ClassicOptions());
      // Leaves a process that failed to take the port time to exit, so that Running() below tells
      // the truth.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // Only this edition answers 404 for "/settings".
      if (server.Running() && Client(8081).Get("/settings").status == 404) return server;
    } catch (const std::runtime_error&) {
      // lost the port to another process; try again
    }
  }
  // Reached when the port stayed busy or five attempts failed. Callers have to test the result
  // before they use it.
  return std::nullopt;
}

// Gives each test its own process, scratch directory and database, so ids start at 1 and the first
// user registered is user 1. Tests act through HTTP and look into the database file or the log
// where an answer alone proves too little.
class Classic : public testing::Test {
 protected:
  void SetUp() override {
    if (auto started = StartClassic()) server_.emplace(std::move(*started));
    // A fatal failure here makes GoogleTest skip the test body, so the bodies may use server_
    // without checking it. TearDown still runs, and resetting an empty optional does nothing.
    ASSERT_TRUE(server_) << "pumpwise-classic could not take port 8081";
    // Start-up asks only for "/settings", which needs no template, so the copy can wait until the
    // directory is known.
    fs::copy(SourceDir() + "/templates", server_->Dir() + "/templates",
             fs::copy_options::recursive);
  }
  void TearDown() override { server_.reset(); }

  std::string DbPath() const { return server_->Dir() + "/fuel_stops.db"; }
  // Lets a test overwrite a page in the scratch copy without touching the repository's own file.
  std::string TemplatePath(const std::string& name) const {
    return server_->Dir() + "/templates/" + name;
  }
  // The client comes back signed in, because registration opens a session. Its name also yields a
  // unique e-mail address.
  Client SignedUp(const std::string& name) {
    Client c(8081);
    const Response res = blackbox::Register(c, name, name + "@example.com", "secret1");
    EXPECT_EQ(res.status, 303);
    return c;
  }
  // Leaves the status to the caller, since many tests post bodies that must be refused.
  Response PostJSON(Client& c, const std::string& body) {
    return c.Send("POST", "/api/fuel-stops", {{"Content-Type", "application/json"}}, body);
  }

  std::optional<blackbox::Server> server_;
};

TEST_F(Classic, RoutesItHasAndLacks) {
  Client anon(8081);
  EXPECT_EQ(anon.Get("/").Header("Location"), "/login");
  Response api = anon.Get("/api/fuel-stops");
  // Without a session the JSON routes redirect to the sign-in page just as the HTML pages do,
  // instead of answering 401.
  EXPECT_EQ(api.status, 303);
  EXPECT_EQ(api.Header("Location"), "/login");
  Client c = SignedUp("ann");
  // Asked while signed in, so that a redirect to /login cannot hide the 404.
  for (const char* path :
       {"/settings", "/vehicles", "/vehicles/add", "/api/vehicles/1", "/api/other"}) {
    EXPECT_EQ(c.Get(path).status, 404) << path;
  }
  EXPECT_EQ(c.Send("POST", "/api/stats").status, 405);
  // Signing out takes a POST. The next request still reaches the dashboard, which shows that this
  // GET did not end the session.
  EXPECT_EQ(c.Get("/logout").status, 405);
  EXPECT_EQ(c.Get("/").Header("Location"), "/dashboard");
  // The session decides the user, whatever the client claims.
  Client other = SignedUp("ben");
  blackbox::Response stops = PostJSON(other, R"({"date":"2024-01-01"})");
  EXPECT_EQ(stops.status, 201);
  // Ben, the second user, now has one stop. Ann's list staying empty proves that the X-User-ID
  // header was ignored.
  EXPECT_EQ(c.Get("/api/fuel-stops", {{"X-User-ID", "2"}, {"X-Username", "ben"}}).body, "[]\n");
  EXPECT_THAT(c.Get("/dashboard", {{"X-Username", "ben"}}).body, HasSubstr("ann"));
}

TEST_F(Classic, SecondInstanceFindsThePortTaken) {
  auto o = ClassicOptions();
  // The second process never gets to listen, as the fixture's server holds the port. The test
  // waits for its exit instead.
  o.wait_listening = false;
  auto second = blackbox::Server::Start(o);
  EXPECT_EQ(second.WaitExit(), 1);
  EXPECT_THAT(second.Log(), HasSubstr("address already in use"));
}

TEST_F(Classic, RegistrationSignsInAtOnceWithLaxCookie) {
  Client c(8081);
  // "secret" has exactly the six characters required. The empty last argument leaves the currency
  // open, which has to end up as EUR in the database.
  const Response res = blackbox::Register(c, "bob", "bob@example.com", "secret", "");
  EXPECT_EQ(res.status, 303);
  EXPECT_EQ(res.Header("Location"), "/dashboard");
  const std::string cookie = res.Header("Set-Cookie");
  // MatchesRegex compares the whole header, so an attribute added after SameSite=Lax would fail
  // here.
  EXPECT_THAT(cookie,
              testing::MatchesRegex(
                  "session_id=[0-9a-f]{64}; Path=/; Expires=.* GMT; HttpOnly; SameSite=Lax"));
  const Response dash = c.Get("/dashboard");
  EXPECT_EQ(dash.status, 200);
  EXPECT_THAT(dash.Header("Content-Type"), HasSubstr("text/html"));
  EXPECT_THAT(dash.body, HasSubstr("bob"));
  SQLite::Database db(DbPath());
  EXPECT_EQ(db.execAndGet("SELECT base_currency FROM users WHERE username='bob'").getString(),
            "EUR");
}

TEST_F(Classic, RegistrationRulesAndTexts) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> form;
    const char* message;
  };
  auto form = [](std::string user, std::string email, std::string pw, std::string confirm,
                 std::string cur) {
    return std::vector<std::pair<std::string, std::string>>{{"username", user},
                                                            {"email", email},
                                                            {"password", pw},
                                                            {"confirm_password", confirm},
                                                            {"base_currency", cur}};
  };
  // Takes the name "carol", which the duplicate case below needs.
  Client first = SignedUp("carol");
  // Each row breaks one rule and keeps the rest valid, so the message can be tied to it. 73
  // characters pass the limit of 128 but exceed the 72 bytes bcrypt accepts, so that row fails
  // only at hashing. The e-mail row has 254 + 2 = 256 characters, one too many. Lower-case "usd"
  // passes as a currency, since its row gets as far as the duplicate name.
  const Case cases[] = {
      {form("", "a@b", "secret", "secret", ""), "username is required"},
      {form("ab", "a@b", "secret", "secret", ""), "username must be at least 3 characters long"},
      {form("dave", "", "secret", "secret", ""), "email is required"},
      {form("dave", "dave.example.com", "secret", "secret", ""), "invalid email format"},
      {form("dave", "d@x", "", "", ""), "password is required"},
      {form("dave", "d@x", "12345", "12345", ""), "password must be at least 6 characters long"},
      {form("dave", "d@x", "secret", "secreT", ""), "passwords do not match"},
      {form("dave", "d@x", "secret", "secret", "XAU"), "invalid currency selected"},
      {form("carol", "other@x", "secret", "secret", "usd"), "Username or email already exists"},
      {form("dave", "d@x", std::string(73, 'p'), std::string(73, 'p'), ""),
       "Failed to create user"},
      {form(std::string(51, 'u'), "d@x", "secret", "secret", ""),
       "username cannot be longer than 50 characters"},
      {form("dave", std::string(254, 'e') + "@x", "secret", "secret", ""),
       "email cannot be longer than 255 characters"},
      {form("dave", "d@x", std::string(129, 'p'), std::string(129, 'p'), ""),
       "password cannot be longer than 128 characters"},
  };
  for (const auto& c : cases) {
    Client client(8081);
    const Response res = client.PostForm("/register", c.form);
    // A refused form comes back as the page itself with status 200 and the message in it.
    EXPECT_EQ(res.status, 200) << c.message;
    EXPECT_THAT(res.body, HasSubstr(c.message));
  }
  // %zz is no valid percent escape, so the body cannot be decoded. That is answered with a plain
  // 400 instead of the form.
  Client broken(8081);
  const Response bad = broken.Send(
      "POST", "/register", {{"Content-Type", "application/x-www-form-urlencoded"}}, "username=%zz");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "Bad request\n");
}

TEST_F(Classic, SignInAndOut) {
  // The signed-in client is dropped on purpose: only the account is needed, and c below starts
  // without a session.
  SignedUp("erin");
  Client c(8081);
  EXPECT_THAT(blackbox::SignIn(c, "erin", "").body,
              HasSubstr("Username and password are required"));
  EXPECT_THAT(blackbox::SignIn(c, "erin", "wrong!").body,
              HasSubstr("Invalid username or password"));
  // User names are case-sensitive, and the answer is the same as for a wrong password.
  EXPECT_THAT(blackbox::SignIn(c, "Erin", "secret1").body,
              HasSubstr("Invalid username or password"));
  // Spaces around the name are trimmed before the lookup.
  const Response ok = blackbox::SignIn(c, " erin ", "secret1");
  EXPECT_EQ(ok.status, 303);
  EXPECT_EQ(ok.Header("Location"), "/dashboard");
  const Response out = c.Send("POST", "/logout");
  EXPECT_EQ(out.status, 303);
  EXPECT_EQ(out.Header("Location"), "/login");
  // An empty value with an expiry in 1970 makes a browser delete the cookie. Path has to match the
  // one used at sign-in, or the old cookie would stay.
  EXPECT_EQ(out.Header("Set-Cookie"),
            "session_id=; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT; HttpOnly; SameSite=Lax");
  EXPECT_EQ(c.Get("/dashboard").status, 303);
  // "%4" is a percent escape cut short after one digit.
  const Response broken = c.Send(
      "POST", "/login", {{"Content-Type", "application/x-www-form-urlencoded"}}, "username=%4");
  EXPECT_EQ(broken.status, 400);
  EXPECT_EQ(broken.body, "Bad request\n");
}

TEST_F(Classic, JsonListStatsAndCreate) {
  Client c = SignedUp("fay");
  Response list = c.Get("/api/fuel-stops");
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.Header("Content-Type"), "application/json");
  EXPECT_EQ(list.body, "[]\n");
  // With no stops the averages are 0, not a division by zero, and last_fillup is null.
  EXPECT_EQ(c.Get("/api/stats").body,
            "{\"total_stops\":0,\"total_liters\":0,\"total_spent\":0,\"average_price\":0,"
            "\"average_consumption\":0,\"last_fillup\":null}\n");

  // One body for several leniencies: the key STATION_NAME matches in any case, the unknown
  // vehicle_id is ignored, and so is the text after the closing brace. The missing currency
  // becomes EUR.
  const Response created = PostJSON(
      c,
      R"({"date":"2024-03-01","STATION_NAME":"Shell","liters":40,"price_per_l":1.5,"total_price":60,)"
      R"("odometer":1000,"notes":"a & b","vehicle_id":9} trailing text)");
  EXPECT_EQ(created.status, 201);
  EXPECT_THAT(
      created.body,
      testing::StartsWith(
          R"({"id":1,"user_id":1,"date":"2024-03-01T00:00:00Z","station_name":"Shell","location":"","fuel_type":"","liters":40,"price_per_l":1.5,"total_price":60,"currency":"EUR","odometer":1000,"trip_length":0,"notes":"a \u0026 b","created_at":")"));
  EXPECT_THAT(created.body, testing::EndsWith("\n"));

  struct Bad {
    const char* body;
    const char* message;
  };
  // "Bad request" is for bodies that do not decode: broken JSON, a string for a number, a fraction
  // for the integer odometer, or 1e999, which no double can hold. "Invalid data" is for bodies
  // that decode but carry no date of the form YYYY-MM-DD.
  const Bad bad[] = {
      {"", "Bad request\n"},
      {"{", "Bad request\n"},
      {R"({"date":"2024-03-01","liters":"40"})", "Bad request\n"},
      {R"({"date":"2024-03-01","odometer":1.5})", "Bad request\n"},
      {R"({"date":"2024-03-01","liters":1e999})", "Bad request\n"},
      {R"({"date":""})", "Invalid data\n"},
      {R"({"date":"2024-2-01"})", "Invalid data\n"},
      {R"({"liters":5})", "Invalid data\n"},
  };
  for (const auto& b : bad) {
    const Response res = PostJSON(c, b.body);
    EXPECT_EQ(res.status, 400) << b.body;
    EXPECT_EQ(res.body, b.message) << b.body;
  }
  PostJSON(c, R"({"date":"2024-03-10","liters":20,"odometer":1500,"currency":"usd"})");
  list = c.Get("/api/fuel-stops");
  // The later date comes first, so stop 2 leads the list.
  EXPECT_THAT(list.body,
              testing::StartsWith(R"([{"id":2,"user_id":1,"date":"2024-03-10T00:00:00Z")"));
  EXPECT_THAT(list.body, HasSubstr(R"("currency":"usd")"));
  const Response stats = c.Get("/api/stats");
  // Litres are 40 + 20 = 60, and the second stop has no total, so 60 was spent. The average price
  // is the plain mean over stops, (1.5 + 0) / 2 = 0.75, not weighted by litres. Consumption is 60
  // litres over 1500 - 1000 = 500 km, which gives 12 per 100 km.
  EXPECT_THAT(
      stats.body,
      testing::StartsWith(
          R"({"total_stops":2,"total_liters":60,"total_spent":60,"average_price":0.75,"average_consumption":12,"last_fillup":{"id":2,)"));
  // Another user sees none of it.
  Client other = SignedUp("gus");
  EXPECT_EQ(other.Get("/api/fuel-stops").body, "[]\n");
}

TEST_F(Classic, FuelStopForms) {
  Client c = SignedUp("hal");
  EXPECT_EQ(c.Get("/add").status, 200);
  // Fills the number fields with text that does not parse: "x", an integer past 64 bits and NaN.
  // The form stores 0 for each of them, unlike the JSON route, which refuses a wrong type.
  auto stop = [](std::string date, std::string liters) {
    return std::vector<std::pair<std::string, std::string>>{
        {"date", date},         {"station_name", ""}, {"location", ""},
        {"fuel_type", ""},      {"liters", liters},   {"price_per_l", "1.5"},
        {"total_price", "x"},   {"currency", ""},     {"odometer", "99999999999999999999"},
        {"trip_length", "NaN"}, {"notes", "n"}};
  };
  // The date is the one field here that cannot fall back to a default, so a wrong format is
  // refused.
  Response bad = c.PostForm("/add", stop("01.03.2024", "1"));
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "Invalid date format\n");
  Response added = c.PostForm("/add", stop("2024-03-01", "1,5"));
  EXPECT_EQ(added.status, 303);
  EXPECT_EQ(added.Header("Location"), "/dashboard");
  {
    SQLite::Database db(DbPath());
    SQLite::Statement q(db,
                        "SELECT liters, total_price, odometer, trip_length, currency, station_name "
                        "FROM fuel_stops");
    ASSERT_TRUE(q.executeStep());
    // "1,5" uses a decimal comma and becomes 0, not 1 or 1.5.
    EXPECT_EQ(q.getColumn(0).getDouble(), 0);
    EXPECT_EQ(q.getColumn(1).getDouble(), 0);
    EXPECT_EQ(q.getColumn(2).getInt64(), 0);
    EXPECT_EQ(q.getColumn(3).getDouble(), 0);
    EXPECT_EQ(q.getColumn(4).getString(), "EUR");
    EXPECT_EQ(q.getColumn(5).getString(), "");
  }
  EXPECT_EQ(c.Get("/edit/1").status, 200);
  EXPECT_EQ(c.Get("/edit/001").status, 200);
  // This id is 2^63, one more than a signed 64-bit integer holds. It matches the route but cannot
  // be converted, so the answer is "Invalid ID" and not a missing page.
  EXPECT_EQ(c.Get("/edit/9223372036854775808").body, "Invalid ID\n");
  EXPECT_EQ(c.Send("POST", "/delete/9223372036854775808").status, 400);
  // Every number unlike the others, so no two fields can trade places unseen.
  const std::vector<std::pair<std::string, std::string>> edit = {{"date", "2024-04-02"},
                                                                 {"station_name", "Esso"},
                                                                 {"location", "Ring 2"},
                                                                 {"fuel_type", "E10"},
                                                                 {"liters", "33.5"},
                                                                 {"price_per_l", "1.789"},
                                                                 {"total_price", "59.93"},
                                                                 {"currency", "CHF"},
                                                                 {"odometer", "54321"},
                                                                 {"trip_length", "432.1"},
                                                                 {"notes", ""}};
  EXPECT_EQ(c.PostForm("/edit/1", edit).status, 303);
  {
    // The row is read from the file, so a mistake in the server's own reading cannot cancel out
    // one in its writing.
    SQLite::Database db(DbPath());
    SQLite::Statement q(db,
                        "SELECT date, station_name, location, fuel_type, liters, price_per_l, "
                        "total_price, currency, odometer, trip_length, quote(notes), user_id, "
                        "created_at < updated_at FROM fuel_stops WHERE id = 1");
    ASSERT_TRUE(q.executeStep());
    ASSERT_EQ(q.getColumnCount(), 13);
    std::vector<std::string> stored;
    // Reads each column as text so that one comparison covers the whole row. quote(notes) gives ''
    // for an empty text and would give NULL for a missing one. The last "1" says that the edit
    // moved updated_at past created_at.
    for (int i = 0; i < q.getColumnCount(); ++i) stored.push_back(q.getColumn(i).getString());
    EXPECT_EQ(stored, (std::vector<std::string>{"2024-04-02 00:00:00+00:00", "Esso", "Ring 2",
                                                "E10", "33.5", "1.789", "59.93", "CHF", "54321",
                                                "432.1", "''", "1", "1"}));
  }
  // Litres show two decimals and the unit price three. The consumption is 33.5 / 432.1 * 100 =
  // 7.753, shown as 7.75.
  EXPECT_THAT(c.Get("/dashboard").body,
              HasSubstr("<td>33.50 L</td>\n                  <td>CHF1.789</td>\n"
                        "                  <td>CHF59.93</td>\n                  <td>54321 km</td>\n"
                        "                  <td>432.1 km (7.75 L/100km)</td>"));
  Client other = SignedUp("ivy");
  // Another user's stop looks the same as one that does not exist.
  EXPECT_EQ(other.Get("/edit/1").status, 404);
  EXPECT_EQ(other.PostForm("/edit/1", edit).body, "Fuel stop not found\n");
  const Response gone = other.Send("POST", "/delete/1");
  // Deleting differs from editing: a stop of another user gives a 500, and the reason stands only
  // in the log.
  EXPECT_EQ(gone.status, 500);
  EXPECT_EQ(gone.body, "Internal server error\n");
  EXPECT_THAT(server_->Log(),
              HasSubstr("Error deleting fuel stop: fuel stop not found or access denied"));
  // The owner can still delete the stop, so the attempt by the other user left it in place.
  EXPECT_EQ(c.Send("POST", "/delete/1").Header("Location"), "/dashboard");
  EXPECT_EQ(c.Get("/api/fuel-stops").body, "[]\n");
}

TEST_F(Classic, TextsPastTheirBoundsAreRefusedByNameAndNothingIsStored) {
  Client c = SignedUp("kim");
  const std::vector<std::pair<std::string, std::string>> valid = {
      {"date", "2024-03-01"}, {"station_name", "Aral"}, {"location", "Main St"},
      {"fuel_type", "E10"},   {"liters", "40"},         {"price_per_l", "1.5"},
      {"total_price", "60"},  {"currency", "EUR"},      {"notes", ""}};
  // Creates stop 1, the row that the edits below change again and again.
  ASSERT_EQ(c.PostForm("/add", valid).status, 303);
  const struct {
    std::string key;
    std::size_t bound;
  } fields[] = {{"station_name", 255},
                {"location", 255},
                {"fuel_type", 255},
                {"currency", 255},
                {"notes", 10000}};
  // For each field, one character over the bound must be refused on all three routes, and a text
  // exactly at the bound must be saved.
  for (const auto& f : fields) {
    const std::string past(f.bound + 1, 'x');
    const std::string text =
        f.key + " cannot be longer than " + std::to_string(f.bound) + " characters\n";
    // A fresh copy for each field, so only that field is too long and the message names the right
    // one.
    auto form = valid;
    for (auto& [key, value] : form) {
      if (key == f.key) value = past;
    }
    for (const char* path : {"/add", "/edit/1"}) {
      const Response res = c.PostForm(path, form);
      EXPECT_EQ(res.status, 400) << path << " " << f.key;
      EXPECT_EQ(res.body, text) << path;
    }
    const Response api =
        PostJSON(c, "{\"date\":\"2024-03-01\",\"" + f.key + "\":\"" + past + "\"}");
    EXPECT_EQ(api.status, 400) << f.key;
    EXPECT_EQ(api.body, text);
    for (auto& [key, value] : form) {
      if (key == f.key) value.pop_back();  // at the bound
    }
    // Saved as an edit, not as a new stop, so the count at the end must still be 1.
    EXPECT_EQ(c.PostForm("/edit/1", form).status, 303) << f.key;
  }
  SQLite::Database db(DbPath());
  EXPECT_EQ(db.execAndGet("SELECT count(*) FROM fuel_stops").getInt(), 1);
  // Notes is the last field tried, so its text at the bound of 10000 is what the row holds now.
  EXPECT_EQ(db.execAndGet("SELECT length(notes) FROM fuel_stops").getInt(), 10000);
  // The parser's complaint about an unclosed text does not quote it whole.
  const Response open = PostJSON(c, "{\"notes\":\"" + std::string(1 << 20, 'q'));
  EXPECT_EQ(open.status, 400);
  // The body was 1 MiB, so a log that quoted it whole would be far above 64 KiB.
  EXPECT_LT(server_->Log().size(), 64u * 1024);
  // A name no account can have is not looked up, and fails as an unknown one.
  Client anon(8081);
  const Response signIn = blackbox::SignIn(anon, std::string(1 << 20, 'k'), "secret1");
  // The overlong name gets the normal sign-in page, not an error status that would set it apart.
  EXPECT_EQ(signIn.status, 200);
  EXPECT_THAT(signIn.body, HasSubstr("Invalid username or password"));
}

TEST_F(Classic, LoggedValuesCannotStartALine) {
  Client c = SignedUp("kim");
  // Month 13 makes the date invalid, so the value reaches the log. The line feed would start a
  // line that looks like a log entry, and the escape sequence would clear a terminal.
  const std::string forged = "2024-13-01\n2026/12/26 11:11:11 FORGED\x1b[2J";
  EXPECT_EQ(c.PostForm("/add", {{"date", forged}, {"liters", "1"}}).status, 400);
  EXPECT_EQ(PostJSON(c, R"({"date":"2024-13-01\n2026/12/26 11:11:11 FORGED\u001b[2J"})").status,
            400);
  const std::string log = server_->Log();
  EXPECT_EQ(log.find("\n2026/12/26 11:11:11 FORGED"), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
  std::size_t escaped = 0;
  // Looks for a backslash followed by n, the escaped form, and not for a real line feed.
  for (auto at = log.find("\\n2026/12/26 11:11:11 FORGED\\x1b[2J"); at != std::string::npos;
       at = log.find("\\n2026/12/26 11:11:11 FORGED", at + 1)) {
    ++escaped;
  }
  EXPECT_EQ(escaped, 2u) << "one escaped line for each post: " << log;
}

// An unknown name must cost the server the bcrypt check that a wrong password
// costs (about 25 times the rest of the request). Measured in the server's
// processor time, which other load on the machine leaves as it is, over
// interleaved sign-ins.
TEST_F(Classic, UnknownNamesCostAsMuchAsWrongPasswords) {
  SignedUp("lea");
  // The results follow the order of the names: costs[0] is a wrong password for a real account,
  // costs[1] an unknown name. Both must show the same message, so that only the time could tell
  // them apart.
  const auto costs = blackbox::WrongSignInCosts(
      *server_, {"lea", "nobody-by-this-name"}, 10, [](const Response& res) {
        EXPECT_THAT(res.body, HasSubstr("Invalid username or password"));
      });
  auto ms = [](std::chrono::nanoseconds t) { return std::to_string(t.count() / 1'000'000); };
  // Half leaves room for noise: against 500 ms the unknown name must take more than 250 ms.
  // Without the bcrypt check it would fall to a small fraction and fail.
  EXPECT_GT(costs[1], costs[0] / 2)
      << ms(costs[1]) << " ms against " << ms(costs[0]) << " ms of processor time";
}

TEST_F(Classic, TemplatesAreReadAtEveryRequest) {
  Client c = SignedUp("joe");
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the next request reads it.
  std::ofstream(TemplatePath("index.html"))
      << "<p>{{.Stats.TotalStops}} stops for {{.Username}} "
         "{{FormatPrice 9999.6 \"HUF\"}} {{div 10 4}} {{div 1 0}}</p>";
  // Forints are rounded to whole numbers with the sign behind, so 9999.6 becomes 10000 Ft.
  // Dividing by zero gives 0 instead of an error.
  EXPECT_EQ(c.Get("/dashboard").body, "<p>0 stops for joe 10000 Ft 2.5 0</p>");
  // The password hash is not among the user's fields.
  std::ofstream(TemplatePath("index.html")) << "{{.User.PasswordHash}}";
  const Response hidden = c.Get("/dashboard");
  // An unknown field is found only while the template runs, so the log speaks of executing and not
  // of parsing.
  EXPECT_EQ(hidden.status, 500);
  EXPECT_EQ(hidden.body, "Internal server error\n");
  EXPECT_THAT(server_->Log(), HasSubstr("Error executing template: "));
  // A failure after some output still answers 500 alone, without the cut-off page.
  std::ofstream(TemplatePath("index.html")) << "<p>{{.User.PasswordHash}}</p>";
  const Response partial = c.Get("/dashboard");
  EXPECT_EQ(partial.status, 500);
  EXPECT_EQ(partial.body, "Internal server error\n");
  std::ofstream(TemplatePath("register.html"))
      << "[{{.Error}}]{{range .Currencies}}{{.Code}}{{.Symbol}} {{end}}";
  // Pins the currencies, their order and their symbols. Where the symbol equals the code, as for
  // CHF, it appears twice.
  EXPECT_EQ(Client(8081).Get("/register").body,
            "[]EUR€ USD$ GBP£ CHFCHF SEKkr NOKkr DKKkr PLNzł CZKKč HUFFt CADC$ AUDA$ JPY¥ CNY¥ "
            "RUB₽ BRLR$ MXN$ INR₹ KRW₩ SGDS$ HKDHK$ NZDNZ$ ZARR TRY₺ ILS₪ ");
  // A page that writes nothing carries no Content-Type: there are no bytes to sniff.
  std::ofstream(TemplatePath("login.html")) << "{{if .Error}}x{{end}}";
  const Response empty = Client(8081).Get("/login");
  // An empty page is still a success. The next template shows that the type comes back as soon as
  // there are bytes.
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "");
  EXPECT_EQ(empty.Header("Content-Type"), "");
  std::ofstream(TemplatePath("login.html")) << "<p>[{{.Error}}]</p>";
  EXPECT_THAT(Client(8081).Get("/login").Header("Content-Type"), HasSubstr("text/html"));
  EXPECT_EQ(Client(8081).Get("/login").body, "<p>[]</p>");
  EXPECT_EQ(blackbox::SignIn(c, "nobody", "x").body, "<p>[Invalid username or password]</p>");
  // This function works in index.html but is not defined for the registration page. Such a mistake
  // is reported when the template is parsed, before anything runs.
  std::ofstream(TemplatePath("register.html")) << "{{FormatPrice 1.0 \"EUR\"}}";
  Client anon(8081);
  const Response reg = anon.Get("/register");
  EXPECT_EQ(reg.status, 500);
  EXPECT_EQ(reg.body, "Internal server error\n");
  EXPECT_THAT(server_->Log(), HasSubstr("Error parsing template: template: register.html:1: "
                                        "function \"FormatPrice\" not defined"));
}

TEST_F(Classic, WithoutTemplatesPagesFailAndTheRestWorks) {
  // Registers while the templates still exist, so the failures below come from their removal
  // alone.
  Client c = SignedUp("kim");
  fs::remove_all(server_->Dir() + "/templates");
  for (const char* path : {"/login", "/register", "/dashboard", "/add"}) {
    const Response res = c.Get(path);
    EXPECT_EQ(res.status, 500) << path;
    EXPECT_EQ(res.body, "Internal server error\n") << path;
  }
  EXPECT_THAT(
      server_->Log(),
      HasSubstr("Error parsing template: open templates/login.html: no such file or directory"));
  // The JSON answers and the redirects use no template and must keep working.
  EXPECT_EQ(c.Get("/api/fuel-stops").body, "[]\n");
  EXPECT_EQ(c.Get("/").status, 303);
}

TEST(ClassicStart, FreshFileHasTwoTables) {
  ASSERT_TRUE(WaitPortFree());
  {
    // Started without the fixture, as only the new database file matters here. The connection is
    // declared after the server and so is closed before it stops.
    auto server = StartClassic();
    ASSERT_TRUE(server);
    SQLite::Database db(server->Dir() + "/fuel_stops.db");
    EXPECT_FALSE(db.tableExists("vehicles"));
    EXPECT_TRUE(db.tableExists("users"));
    // Counts matching columns, so 0 means that vehicle_id does not exist.
    SQLite::Statement q(
        db, "SELECT count(*) FROM pragma_table_info('fuel_stops') WHERE name='vehicle_id'");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getInt(), 0);
    // The same line as pumpwise from its configuration file; no fall-back lines.
    EXPECT_THAT(server->Log(),
                HasSubstr("Database connection established (SQLite, own mapping layer)\n"));
    EXPECT_THAT(server->Log(), testing::Not(HasSubstr("environment")));
    EXPECT_THAT(server->Log(), testing::Not(HasSubstr("Warning")));
  }
}

TEST(ClassicStart, RefusesTheFileOfTheOtherEdition) {
  ASSERT_TRUE(WaitPortFree());
  // The process id keeps test runs that go on at the same time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("classic_db_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "shared.db").string();
  {
    // Builds a file whose fuel_stops table has the extra column vehicle_id. The block closes it
    // before the server opens the same path.
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(
        "CREATE TABLE `users` (`id` integer PRIMARY KEY AUTOINCREMENT,`username` text NOT NULL,"
        "`email` text NOT NULL,`password_hash` text NOT NULL,`base_currency` text NOT NULL DEFAULT "
        "\"EUR\",`created_at` datetime,`updated_at` datetime)");
    db.exec(
        "CREATE TABLE `fuel_stops` (`id` integer PRIMARY KEY AUTOINCREMENT,`user_id` integer NOT "
        "NULL,"
        "`vehicle_id` integer NOT NULL,`date` date NOT NULL,`station_name` text NOT "
        "NULL,`location` "
        "text NOT NULL,`fuel_type` text NOT NULL,`liters` decimal(10,3) NOT NULL,`price_per_l` "
        "decimal(10,4) NOT NULL,`total_price` decimal(10,2) NOT NULL,`currency` text NOT NULL "
        "DEFAULT "
        "\"EUR\",`odometer` integer DEFAULT 0,`trip_length` decimal(8,2) DEFAULT 0,`notes` text,"
        "`created_at` datetime,`updated_at` datetime)");
    // One row, so that the end of the test can show the refused file was left as it was.
    db.exec(
        "INSERT INTO fuel_stops (user_id, vehicle_id, date, station_name, location, fuel_type, "
        "liters, "
        "price_per_l, total_price) VALUES (1, 1, '2024-03-01 00:00:00+00:00', 'S', 'L', 'D', 1, 1, "
        "1)");
  }
  auto o = ClassicOptions();
  o.env = {{"DB_PATH", path}};
  o.wait_listening = false;
  auto server = blackbox::Server::Start(o);
  // The program must give up instead of running on tables that do not fit it.
  EXPECT_EQ(server.WaitExit(), 1);
  EXPECT_THAT(server.Log(),
              HasSubstr("Failed to connect to database:failed to migrate database: table "
                        "fuel_stops has the column vehicle_id"));
  SQLite::Database db(path);
  EXPECT_EQ(db.execAndGet("SELECT count(*) FROM fuel_stops").getInt(), 1);
  fs::remove_all(dir);
}

TEST_F(Classic, ControlCharactersInStaticPathsAreRefused) {
  // The fixture copies only the templates. The static files are needed for the check at the end
  // that a normal path still works.
  fs::copy(SourceDir() + "/static", server_->Dir() + "/static", fs::copy_options::recursive);
  Client c(8081);
  // The escapes decode to NUL, CR LF, ESC and DEL. The first path would add a header of its own if
  // it were copied decoded into the answer.
  for (const char* path : {"/static/%00%0d%0aSet-Cookie:%20session_id=evil;%20Path=",
                           "/static/style.css%00.png", "/static/a%1bb", "/static/a%7f"}) {
    // Sent raw so that the path reaches the server exactly as written here.
    const std::string raw =
        c.SendRaw(std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const Response res = blackbox::ParseResponse(raw);
    EXPECT_EQ(res.status, 400) << path;
    EXPECT_EQ(res.body, "400 Bad Request\n") << path;
    // Searches the whole raw answer, so an injected line is found wherever it ends up.
    EXPECT_THAT(raw, testing::Not(HasSubstr("Set-Cookie"))) << path;
  }
  EXPECT_EQ(c.Get("/static/style.css").status, 200);
}

TEST_F(Classic, CrossOriginPostsAreForbidden) {
  Client c = SignedUp("fay");
  // "same-site" is refused as well, since it still means another origin. The first Origin differs
  // from the server's only in its port, and "null" is what browsers send for an opaque origin.
  const std::vector<std::vector<std::pair<std::string, std::string>>> refused = {
      {{"Sec-Fetch-Site", "cross-site"}},
      {{"Sec-Fetch-Site", "same-site"}},
      {{"Origin", "http://127.0.0.1:8082"}},
      {{"Origin", "null"}},
  };
  for (const auto& headers : refused) {
    for (const char* path : {"/register", "/login", "/logout", "/add", "/api/fuel-stops"}) {
      // Sent without a body: the 403 has to come from the headers, before the route looks at its
      // input.
      const Response res = c.Send("POST", path, headers);
      EXPECT_EQ(res.status, 403) << path << " " << headers[0].second;
      EXPECT_EQ(res.body, "Forbidden\n") << path;
    }
  }
  // /logout was among the refused paths, so a live session proves that it had no effect.
  EXPECT_EQ(c.Get("/dashboard").status, 200) << "still signed in";
  // A request with neither header is accepted, as programs other than browsers send none. An
  // Origin naming this very server passes too.
  for (const auto& headers : std::vector<std::vector<std::pair<std::string, std::string>>>{
           {}, {{"Sec-Fetch-Site", "same-origin"}}, {{"Origin", "http://127.0.0.1:8081"}}}) {
    auto form = headers;
    form.emplace_back("Content-Type", "application/json");
    EXPECT_EQ(c.Send("POST", "/api/fuel-stops", form, R"({"date":"2024-01-01"})").status, 201);
  }
}

TEST_F(Classic, PagesCarryProtectiveHeaders) {
  Client anon(8081);
  Client c = SignedUp("gus");
  // Holds pointers, so each row uses the same client and its session. Only the pages behind the
  // sign-in must forbid storing.
  for (auto [client, path, noStore] :
       {std::tuple{&anon, "/login", false}, std::tuple{&anon, "/register", false},
        std::tuple{&c, "/dashboard", true}, std::tuple{&c, "/add", true}}) {
    const Response res = client->Get(path);
    EXPECT_EQ(res.status, 200) << path;
    EXPECT_EQ(res.Header("X-Content-Type-Options"), "nosniff") << path;
    EXPECT_EQ(res.Header("X-Frame-Options"), "DENY") << path;
    EXPECT_EQ(res.Header("Referrer-Policy"), "same-origin") << path;
    EXPECT_EQ(res.Header("Cache-Control"), noStore ? "no-store" : "") << path;
    EXPECT_THAT(res.body, HasSubstr("integrity=\"sha384-")) << path;
    EXPECT_THAT(res.body, HasSubstr("crossorigin=\"anonymous\"")) << path;
  }
  EXPECT_EQ(c.Get("/api/stats").Header("Cache-Control"), "no-store");
}

// A long history goes out in chunks, typed by its first bytes as a short
// page is, with every stop.
// 16,000 stops make a page and a list past the 4 MiB that the server holds
// to send whole.
TEST_F(Classic, LongHistoriesAreSentInChunks) {
  Client c = SignedUp("hal");
  {
    // The write mode is spelled out because SQLiteCpp opens a database read-only by default.
    SQLite::Database db(DbPath(), SQLite::OPEN_READWRITE);
    // The recursive query counts from 1 to 16000 and inserts all rows in one statement, far
    // quicker than as many requests. The day is 1 + i % 28, so it stays within 01 to 28 and each
    // date is valid.
    db.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 16000) "
        "INSERT INTO fuel_stops (user_id, date, station_name, location, fuel_type, liters, "
        "price_per_l, total_price, currency, odometer, trip_length, notes, created_at, "
        "updated_at) SELECT (SELECT id FROM users WHERE username = 'hal'), "
        "'2024-01-' || printf('%02d', 1 + i % 28) || ' 00:00:00+00:00', 'Station ' || i, "
        "'A & B', 'Diesel', 40, 1.5, 60, 'EUR', i, 0, '', '2024-01-01 00:00:00+00:00', "
        "'2024-01-01 00:00:00+00:00' FROM n");
  }
  const auto count = [](const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  const Response page = c.Get("/dashboard");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.Header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
  // One edit link for each stop, so none was lost between chunks.
  EXPECT_EQ(count(page.body, "href=\"/edit/"), 16000u);
  // The closing tag shows that the page was sent to its end.
  EXPECT_THAT(page.body, testing::EndsWith("</html>\n"));
  const Response list = c.Get("/api/fuel-stops");
  EXPECT_EQ(list.Header("Transfer-Encoding"), "chunked") << list.body.size();
  EXPECT_EQ(list.Header("Content-Type"), "application/json");
  EXPECT_EQ(count(list.body, "{\"id\":"), 16000u);
  EXPECT_THAT(list.body, testing::EndsWith("}]\n"));
}

TEST(ClassicStart, MissingDirectoryEndsTheProcess) {
  ASSERT_TRUE(WaitPortFree());
  auto o = ClassicOptions();
  // The directory does not exist and must not be created on the way. The database cannot be
  // opened, so the program has to exit with 1.
  o.env = {{"DB_PATH", "/nonexistent-dir/x/fuel_stops.db"}};
  o.wait_listening = false;
  auto server = blackbox::Server::Start(o);
  EXPECT_EQ(server.WaitExit(), 1);
  EXPECT_THAT(server.Log(), HasSubstr("Failed to connect to database:failed to open database: "));
  // The database is opened before the server announces itself, so a failed start must not log that
  // line.
  EXPECT_THAT(server.Log(), testing::Not(HasSubstr("Server starting")));
}

}  // namespace
