// Sign-in, registration, sign-out and the root redirect, over real HTTP.
#include <ctime>
#include <exception>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/blackbox/blackbox.h"

namespace {

using Form = std::vector<std::pair<std::string, std::string>>;

// One server runs for the whole suite, so its users and its log carry over from test to test. That
// is why each test registers names of its own, and why the name abc must stay unregistered: the
// first test expects it to be unknown at sign-in.
class AuthRoutesTest : public ::testing::Test {
 protected:
  // A server that fails to start fails every test instead of skipping it.
  static void SetUpTestSuite() {
    // If Start throws, the assignment never happens and server_ stays null. The text is kept in
    // startError_ so that SetUp can print it for each test.
    try {
      server_ = std::make_unique<blackbox::Server>(blackbox::Server::Start());
    } catch (const std::exception& e) {
      startError_ = e.what();
    }
  }
  static void TearDownTestSuite() { server_.reset(); }
  // A fatal assertion in SetUp keeps the test body from running, so client() and log() can
  // dereference server_ without a check of their own.
  void SetUp() override { ASSERT_TRUE(server_) << startError_; }

  // Each call gives a separate client with its own cookies, which is how tests play two browsers
  // against the same server.
  static blackbox::Client client() { return blackbox::Client(server_->Port()); }
  static std::string log() { return server_->Log(); }

  static std::unique_ptr<blackbox::Server> server_;
  static std::string startError_;
};

std::unique_ptr<blackbox::Server> AuthRoutesTest::server_;
std::string AuthRoutesTest::startError_;

// Tests that the page carries an error alert and that the message occurs somewhere in the body.
// The text is searched as plain bytes, so pass messages free of characters that HTML escaping
// would change.
bool shows(const blackbox::Response& res, const std::string& message) {
  return res.body.find("alert-danger") != std::string::npos &&
         res.body.find(message) != std::string::npos;
}

// Puts all five fields in the form even when a value is blank, so a case can leave a field empty
// without dropping it.
Form registration(std::string username, std::string email, std::string password,
                  std::string confirm, std::string currency) {
  return {{"username", std::move(username)},
          {"email", std::move(email)},
          {"password", std::move(password)},
          {"confirm_password", std::move(confirm)},
          {"base_currency", std::move(currency)}};
}

TEST_F(AuthRoutesTest, RegistrationRulesInOrder) {
  const std::string pw = "password1";
  // Most cases break later rules as well, so the message shows which rule is checked first: "ab"
  // comes with no email, yet the name length must be reported. The long values sit just past their
  // limits: 51 characters for the name, 250 + 6 = 256 for the email, 129 for the password. The
  // name of 1 << 20 bytes must get the same plain answer as the one of 51.
  const struct {
    Form form;
    std::string message;
  } cases[] = {
      {registration("", "", "", "", ""), "Username is required"},
      {registration("   ", "x@y", pw, pw, "EUR"), "Username is required"},
      {registration("ab", "", "", "", ""), "Username must be at least 3 characters long"},
      // Two letters, four bytes: long enough; the next rule speaks.
      {registration("\xC3\xA4\xC3\xB6", "", "", "", ""), "Email is required"},
      {registration("abc", "no-at-sign", "", "", ""), "Invalid email address"},
      {registration("abc", "a@b", "", "", ""), "Password is required"},
      {registration("abc", "a@b", "1234567", "1234567", ""),
       "Password must be at least 8 characters long"},
      {registration("abc", "a@b", "Password", "password", "EUR"), "Passwords do not match"},
      {registration("abc", "a@b", pw, pw, ""), "Base currency is required"},
      {registration("abc", "a@b", pw, pw, "XYZ"), "Invalid currency"},
      {registration(std::string(51, 'u'), "", "", "", ""),
       "Username cannot be longer than 50 characters"},
      {registration(std::string(1 << 20, 'u'), "", "", "", ""),
       "Username cannot be longer than 50 characters"},
      {registration("abc", std::string(250, 'e') + "@b.com", "", "", ""),
       "Email cannot be longer than 255 characters"},
      {registration("abc", "a@b", std::string(129, 'p'), std::string(129, 'p'), "EUR"),
       "Password cannot be longer than 128 characters"},
  };
  blackbox::Client c = client();
  for (const auto& tc : cases) {
    const auto res = c.PostForm("/register", tc.form);
    // A refused form is answered with the page itself and status 200; only success redirects.
    EXPECT_EQ(res.status, 200) << tc.message;
    EXPECT_TRUE(shows(res, tc.message)) << tc.message;
    EXPECT_EQ(res.Header("Set-Cookie"), "");
  }
  // None of them stored a user.
  EXPECT_TRUE(shows(blackbox::SignIn(c, "abc", pw), "Invalid username or password"));
}

TEST_F(AuthRoutesTest, SuccessfulRegistrationRedirectsWithoutSigningIn) {
  blackbox::Client c = client();
  // Blanks surround the name and the email to prove they are trimmed, and the password has exactly
  // the 8 characters that the length rule demands.
  const auto res = c.PostForm(
      "/register", registration("  reg1  ", " reg1@example.com ", "exactly8", "exactly8", "GBP"));
  EXPECT_EQ(res.status, 303);
  // The outcome travels in the query string, with plus signs for blanks, because no session exists
  // yet that could hold it.
  EXPECT_EQ(res.Header("Location"), "/login?success=Account+created+successfully");
  EXPECT_EQ(res.Header("Set-Cookie"), "");
  EXPECT_TRUE(c.Cookies().empty());
  // The sign-in page shows the outcome in a success alert; without it, none.
  const auto page = c.Get("/login?success=Account+created+successfully");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("alert alert-success alert-dismissible"), std::string::npos);
  EXPECT_NE(page.body.find("<div>Account created successfully</div>"), std::string::npos);
  EXPECT_EQ(c.Get("/login").body.find("alert-dismissible"), std::string::npos);
  // The trimmed name signs in.
  EXPECT_EQ(blackbox::SignIn(c, "reg1", "exactly8").status, 303);
}

TEST_F(AuthRoutesTest, LowerCaseCurrencyIsAcceptedAndStoredAsPosted) {
  blackbox::Client c = client();
  // The currency check ignores case, but nothing converts the value: usd must come back as "0.00
  // usd" on the dashboard. Storing it in upper case would fail the last expectation.
  ASSERT_EQ(c.PostForm("/register", registration("lower1", "lower1@example.com", "password1",
                                                 "password1", "usd"))
                .status,
            303);
  ASSERT_EQ(blackbox::SignIn(c, "lower1", "password1").status, 303);
  const auto dash = c.Get("/dashboard");
  ASSERT_EQ(dash.status, 200);
  EXPECT_NE(dash.body.find("<div class=\"h1 mb-3\">0.00 usd</div>"), std::string::npos);
}

TEST_F(AuthRoutesTest, TakenNameOrEmailAndOverlongPassword) {
  blackbox::Client c = client();
  ASSERT_EQ(blackbox::Register(c, "taken1", "taken1@example.com", "password1").status, 303);
  // The name and then the email collide on their own, each beside a fresh value for the other
  // field. Both get the same message, which doesn't say which of the two is taken.
  const auto sameName = c.PostForm(
      "/register", registration("taken1", "other@example.com", "password1", "password1", "EUR"));
  EXPECT_TRUE(shows(sameName, "Username or email already exists"));
  const auto sameEmail = c.PostForm(
      "/register", registration("taken2", "taken1@example.com", "password1", "password1", "EUR"));
  EXPECT_EQ(sameEmail.status, 200);
  EXPECT_TRUE(shows(sameEmail, "Username or email already exists"));
  // The page stays general, while the underlying error goes to the server log.
  EXPECT_NE(log().find("Error creating user: "), std::string::npos);

  // 73 characters pass the form's limit of 128 but exceed the 72 bytes that bcrypt takes. The
  // failure therefore comes after validation, with a different message, and the sign-in below
  // confirms that no account was left behind.
  const std::string long73(73, 'p');
  const auto tooLong =
      c.PostForm("/register", registration("long1", "long1@example.com", long73, long73, "EUR"));
  EXPECT_EQ(tooLong.status, 200);
  EXPECT_TRUE(shows(tooLong, "Failed to create account"));
  EXPECT_TRUE(shows(blackbox::SignIn(c, "long1", long73), "Invalid username or password"));
}

TEST_F(AuthRoutesTest, SignInRules) {
  blackbox::Client c = client();
  ASSERT_EQ(blackbox::Register(c, "Signer", "signer@example.com", " pass word ").status, 303);
  // The name is trimmed before the check for missing input, so three blanks count as no name,
  // whereas the password is compared exactly as typed. A wrong password and an unknown name share
  // one message.
  const struct {
    std::string username, password, message;
  } failures[] = {
      {"", "x", "Username and password are required"},
      {"Signer", "", "Username and password are required"},
      {"   ", "x", "Username and password are required"},
      {"signer", " pass word ", "Invalid username or password"},  // case counts
      {"Signer", "pass word", "Invalid username or password"},    // blanks count
      {"Signer", "wrong-password", "Invalid username or password"},
      {"nobody-here", " pass word ", "Invalid username or password"},
      {std::string(1 << 20, 'S'), " pass word ", "Invalid username or password"},
  };
  for (const auto& f : failures) {
    const auto res = blackbox::SignIn(c, f.username, f.password);
    EXPECT_EQ(res.status, 200) << f.username << "/" << f.password;
    EXPECT_TRUE(shows(res, f.message)) << f.username << "/" << f.password;
    EXPECT_EQ(res.Header("Set-Cookie"), "");
    // Nothing typed is written back.
    EXPECT_NE(res.body.find("id=\"username\" placeholder=\"Enter your username\" value=\"\""),
              std::string::npos);
  }
  // Even the name of 1 << 20 bytes must end as an ordinary miss, not as a failed lookup.
  EXPECT_EQ(log().find("Error getting user"), std::string::npos);
  const auto ok = blackbox::SignIn(c, "  Signer\t", " pass word ");
  EXPECT_EQ(ok.status, 303);
  EXPECT_EQ(ok.Header("Location"), "/dashboard");
}

// An unknown name must cost the server the bcrypt check that a wrong password
// costs, or answer times would tell which names exist. Measured in the
// server's processor time, which other load on the machine leaves as it is.
TEST_F(AuthRoutesTest, UnknownNamesCostAsMuchAsWrongPasswords) {
  blackbox::Client c = client();
  ASSERT_EQ(blackbox::Register(c, "costly", "costly@example.com", "password1").status, 303);
  // The results come back in the order of the names: costs[0] belongs to the existing user,
  // costs[1] to the unknown one. The callback checks that the answers really are refusals, since a
  // different outcome would make the times meaningless.
  const auto costs = blackbox::WrongSignInCosts(
      *server_, {"costly", "nobody-by-this-name"}, 10, [](const blackbox::Response& res) {
        EXPECT_TRUE(shows(res, "Invalid username or password"));
      });
  auto ms = [](std::chrono::nanoseconds t) { return std::to_string(t.count() / 1'000'000); };
  // Half is the margin for noise: if a wrong password costs 50 ms, the unknown name must cost more
  // than 25 ms. Skipping the hash would bring it far below that.
  EXPECT_GT(costs[1], costs[0] / 2)
      << ms(costs[1]) << " ms against " << ms(costs[0]) << " ms of processor time";
}

// "Mon, 02 Jan 2006 15:04:05 GMT" as seconds since the epoch.
std::time_t parseHTTPDate(const std::string& text) {
  // Zeroed first because strptime fills in only the fields its format names.
  std::tm tm{};
  // A text that doesn't parse gives 0, the epoch itself, which fails the caller's lower bound on
  // the expiry.
  if (strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm) == nullptr) return 0;
  // timegm reads the fields as UTC, as the GMT in the text demands; mktime would shift the result
  // by the local time zone.
  return timegm(&tm);
}

TEST_F(AuthRoutesTest, SessionCookieAttributes) {
  blackbox::Client c = client();
  ASSERT_EQ(blackbox::Register(c, "cookie1", "cookie1@example.com", "password1").status, 303);
  // Taken before the sign-in, so that this and the second clock reading below bracket the moment
  // the cookie was made. The expiry must lie 86400 seconds after that moment, with one second of
  // slack at each end for rounding to whole seconds.
  const std::time_t before = std::time(nullptr);
  const auto res = blackbox::SignIn(c, "cookie1", "password1");
  ASSERT_EQ(res.status, 303);
  const auto cookies = res.Headers("Set-Cookie");
  ASSERT_EQ(cookies.size(), 1u);
  // The match refers into cookies[0] instead of copying it, so cookies must outlive m.
  std::smatch m;
  const std::regex form(
      "session_id=([0-9a-f]{64}); Path=/; Expires=([A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} "
      "\\d{2}:\\d{2}:\\d{2} GMT); HttpOnly; SameSite=Strict");
  // regex_match must cover the whole header, so an added, missing or reordered attribute fails
  // here. Group 1 is the identifier of 64 hex digits, group 2 the date.
  ASSERT_TRUE(std::regex_match(cookies[0], m, form)) << cookies[0];
  const std::time_t expires = parseHTTPDate(m[2]);
  EXPECT_GE(expires, before + 24 * 3600 - 1);
  EXPECT_LE(expires, std::time(nullptr) + 24 * 3600 + 1);
  EXPECT_EQ(cookies[0].find("Secure"), std::string::npos);
  EXPECT_EQ(cookies[0].find("Max-Age"), std::string::npos);

  // Two sign-ins are two sessions.
  blackbox::Client other = client();
  ASSERT_EQ(blackbox::SignIn(other, "cookie1", "password1").status, 303);
  EXPECT_NE(other.Cookie("session_id"), c.Cookie("session_id"));
}

TEST_F(AuthRoutesTest, SignOutEndsTheSessionAndExpiresTheCookie) {
  // An empty value with a date in the past makes a browser drop the cookie. Path has to equal the
  // one set at sign-in, or the browser would treat it as a different cookie.
  const std::string expired =
      "session_id=; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT; HttpOnly; SameSite=Strict";
  blackbox::Client anonymous = client();
  // Signing out without a session gets the same answer as a real sign-out.
  const auto plain = anonymous.PostForm("/logout", {});
  EXPECT_EQ(plain.status, 303);
  EXPECT_EQ(plain.Header("Location"), "/login");
  EXPECT_EQ(plain.Header("Set-Cookie"), expired);

  blackbox::Client c = client();
  ASSERT_TRUE(blackbox::RegisterAndSignIn(c, "leaver1", "leaver1@example.com", "password1"));
  blackbox::Client second = client();
  ASSERT_EQ(blackbox::SignIn(second, "leaver1", "password1").status, 303);
  // Saved before the sign-out so that it can be sent again by hand afterwards.
  const std::string old = c.Cookie("session_id");
  EXPECT_EQ(c.Get("/").Header("Location"), "/dashboard");

  const auto out = c.PostForm("/logout", {});
  EXPECT_EQ(out.status, 303);
  EXPECT_EQ(out.Header("Location"), "/login");
  EXPECT_EQ(out.Header("Set-Cookie"), expired);

  // The old identifier no longer opens anything; the other session lives on.
  const std::vector<std::pair<std::string, std::string>> oldCookie = {
      {"Cookie", "session_id=" + old}};
  // A new client has no cookies of its own, so the old identifier is the only one sent. It shows
  // that the session ended on the server and not just in the browser.
  blackbox::Client replay = client();
  EXPECT_EQ(replay.Get("/", oldCookie).Header("Location"), "/login");
  EXPECT_EQ(replay.Get("/dashboard", oldCookie).Header("Location"), "/login");
  EXPECT_EQ(second.Get("/").Header("Location"), "/dashboard");
  // Sign-out answers only to POST, so merely following a link can't end a session.
  EXPECT_EQ(c.Get("/logout").status, 405);
}

TEST_F(AuthRoutesTest, RootRedirect) {
  blackbox::Client c = client();
  auto res = c.Get("/");
  EXPECT_EQ(res.status, 303);
  EXPECT_EQ(res.Header("Location"), "/login");
  // 64 times the letter a has the shape of a real identifier, so the refusal must come from no
  // such session existing.
  res = c.Get("/", {{"Cookie", "session_id=" + std::string(64, 'a')}});
  EXPECT_EQ(res.Header("Location"), "/login");
  ASSERT_TRUE(blackbox::RegisterAndSignIn(c, "root1", "root1@example.com", "password1"));
  res = c.Get("/");
  EXPECT_EQ(res.status, 303);
  EXPECT_EQ(res.Header("Location"), "/dashboard");
}

TEST_F(AuthRoutesTest, UnparsableFormsReRenderWithInvalidFormData) {
  blackbox::Client c = client();
  const std::vector<std::pair<std::string, std::string>> form = {
      {"Content-Type", "application/x-www-form-urlencoded"}};
  for (const char* path : {"/login", "/register"}) {
    // zz are not hex digits, so the escape can't be decoded. The body is sent raw with its content
    // type set by hand, because the test needs the malformed text to arrive unchanged.
    const auto res = c.Send("POST", path, form, "username=%zz&password=x");
    EXPECT_EQ(res.status, 200) << path;
    EXPECT_TRUE(shows(res, "Invalid form data")) << path;
  }
  EXPECT_NE(log().find("Error parsing form: "), std::string::npos);
}

TEST_F(AuthRoutesTest, PagesAreHtmlWithEmptyFields) {
  blackbox::Client c = client();
  for (const char* path : {"/login", "/register"}) {
    const auto res = c.Get(path);
    EXPECT_EQ(res.status, 200) << path;
    EXPECT_EQ(res.Header("Content-Type"), "text/html") << path;
    // Broader than the search in shows(): the word may not occur anywhere in a freshly opened
    // page.
    EXPECT_EQ(res.body.find("alert"), std::string::npos) << path;
  }
  EXPECT_NE(c.Get("/login").body.find("<title>Login - PumpWise</title>"), std::string::npos);
  EXPECT_NE(c.Get("/register").body.find("<title>Register - PumpWise</title>"), std::string::npos);
}

}  // namespace

namespace {

// The SQL log at info shows every statement with its values; a value
// holding a line break must not start a line there.
TEST(SqlLogForging, LongValuesAndSignInNamesAreCut) {
  // These tests start a server of their own because the log level is set through the environment
  // at start.
  blackbox::ServerOptions options;
  options.env = {{"DB_LOG_LEVEL", "info"}};
  blackbox::Server server = blackbox::Server::Start(options);
  blackbox::Client c(server.Port());
  ASSERT_TRUE(blackbox::RegisterAndSignIn(c, "logger", "logger@example.com", "password123"));
  const auto added = c.PostForm("/vehicles/add", {{"name", "Golf"},
                                                  {"make", "Volkswagen"},
                                                  {"model", "Golf"},
                                                  {"fuel_type", "Diesel"},
                                                  {"notes", std::string(500, 'n')}});
  EXPECT_EQ(added.Header("Location"), "/vehicles?success=Vehicle+added+successfully");
  const auto refused = blackbox::SignIn(c, std::string(1 << 20, 'L'), "password123");
  EXPECT_NE(refused.body.find("Invalid username or password"), std::string::npos);
  const std::string out = server.Stdout();
  // A long value is logged as its first 256 bytes, an ellipsis and the full length, here 500. The
  // quotes and commas around it pin it down as one value among others in the statement.
  EXPECT_NE(out.find(",\"" + std::string(256, 'n') + "\u2026(500 bytes)\","), std::string::npos)
      << out.substr(0, 2000);
  // A run of 257 would mean that some value was cut later than at 256, or not at all.
  EXPECT_EQ(out.find(std::string(257, 'n')), std::string::npos);
  EXPECT_EQ(out.find(std::string(257, 'L')), std::string::npos);
  // The sign-in name alone has 1024 KiB, so a single uncut copy would break this limit of 64 KiB.
  EXPECT_LT(out.size(), 64u * 1024);
}

TEST(SqlLogForging, RefusedRegistrationWritesOneEscapedEntry) {
  blackbox::ServerOptions options;
  options.env = {{"DB_LOG_LEVEL", "info"}};
  blackbox::Server server = blackbox::Server::Start(options);
  blackbox::Client c(server.Port());
  ASSERT_EQ(blackbox::Register(c, "taken", "taken@example.com", "password123").status, 303);
  // The email has an at sign, so it gets past validation and reaches the database, where the taken
  // name makes the insert fail. It holds a line break followed by what looks like a log entry, a
  // carriage return and the terminal sequence that clears the screen.
  const std::string forged = "x@y\n2026/12/26 11:11:11 FORGED\r\x1b[2J";
  const auto refused = blackbox::Register(c, "taken", forged, "password123");
  EXPECT_NE(refused.body.find("Username or email already exists"), std::string::npos);
  const std::string out = server.Stdout();
  // The doubled backslashes stand for visible text: the log must show a backslash and an n where
  // the value has a line break, so the whole value stays on one line.
  EXPECT_NE(out.find("\"x@y\\n2026/12/26 11:11:11 FORGED\\r\\x1b[2J\""), std::string::npos) << out;
  EXPECT_EQ(out.find("\n2026/12/26 11:11:11 FORGED"), std::string::npos) << out;
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos) << "no bare escape sequence";
  const std::string log = server.Log();
  // The server log is checked apart from standard output, as the refused insert may be reported
  // there too.
  EXPECT_EQ(log.find("\n2026/12/26 11:11:11 FORGED"), std::string::npos) << log;
}

}  // namespace
