// The settings area over real HTTP: the rules of both forms in their order,
// the uniqueness texts, the password change and the account deletion with the
// sessions they end.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "internal/common/text.h"
#include "tests/blackbox/blackbox.h"
#include "tests/blackbox/database_file.h"

namespace {

using Form = std::vector<std::pair<std::string, std::string>>;

// An aggregate that newAccount fills by position with two values, so the order of the fields
// matters. The password keeps its default, and that is why every account made by newAccount can
// sign in with "password1".
struct Account {
  std::string username;
  std::string email;
  std::string password = "password1";
};

// The suite shares one running server, and with it one database and one log. The tests stay apart
// by registering accounts of their own, so whatever a test changes for the whole database, such as
// a trigger, has to be undone before it ends.
class SettingsRoutesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<blackbox::Server>(blackbox::Server::Start());
  }
  // Ends the server with the suite; the static pointer would otherwise hold it until the program
  // exits.
  static void TearDownTestSuite() { server_.reset(); }

  static Account newAccount(const std::string& name = "member") {
    // One counter serves every call whatever the name: newAccount("taken") followed by
    // newAccount() might give "taken7" and "member8". A repeated name or address would run into
    // the uniqueness rules that UniquenessTexts checks.
    static std::atomic<int> counter{0};
    const std::string user = name + std::to_string(++counter);
    return {user, user + "@example.com"};
  }

  // A client signed in as `a`, registering it first when `create`.
  static blackbox::Client signIn(const Account& a, bool create) {
    // The client that signs in is the one handed back, because it holds the session cookie. The
    // checks are EXPECT rather than ASSERT, since a fatal gtest assertion can't be used in a
    // function that returns a value; a failed sign-in is therefore reported and the test runs on.
    blackbox::Client c(server_->Port());
    if (create) blackbox::Register(c, a.username, a.email, a.password);
    const auto res = blackbox::SignIn(c, a.username, a.password);
    EXPECT_EQ(res.status, 303) << a.username;
    EXPECT_FALSE(c.Cookie("session_id").empty());
    return c;
  }

  // Builds the redirect target expected for a refused form. Spaces become plus signs, so "Invalid
  // currency" gives "/settings?error=Invalid+currency".
  static std::string settingsError(const std::string& message) {
    return "/settings?error=" + common::QueryEscape(message);
  }

  static Form profile(std::string username, std::string email, std::string currency) {
    return {{"username", std::move(username)},
            {"email", std::move(email)},
            {"base_currency", std::move(currency)}};
  }

  static Form passwords(std::string current, std::string fresh, std::string confirm) {
    return {{"current_password", std::move(current)},
            {"new_password", std::move(fresh)},
            {"confirm_password", std::move(confirm)}};
  }

  // Reads through a connection of its own, so the answer comes from the stored data and not from a
  // page. A name without a row gives -1, which FailedProfileStoreIsReported relies on.
  static std::int64_t userID(const std::string& username) {
    auto db = blackbox::OpenDatabase(*server_);
    return blackbox::QueryInt(db, "SELECT id FROM users WHERE username = ?", username);
  }

  static std::unique_ptr<blackbox::Server> server_;
};

std::unique_ptr<blackbox::Server> SettingsRoutesTest::server_;

TEST_F(SettingsRoutesTest, ProfileRulesInOrder) {
  // One character past the limit of 50.
  const std::string longName(51, 'n');
  const std::string longEmail = std::string(244, 'e') + "@example.com";  // 256 bytes
  // Many rows break later rules as well, so the message shows which rule speaks first: "ab" with a
  // blank email and currency must still complain about the name. Username and email are judged
  // after trimming, the currency is not, hence " EUR" is invalid. The email rule wants an "@" and
  // a dot but not the dot after the "@": "a@b" and "ab.c" fail, while "a.b@c" gets through to the
  // currency rule.
  const struct {
    Form form;
    std::string message;
  } cases[] = {
      {profile("", "", ""), "Username is required"},
      {profile("   ", "a@b.c", "EUR"), "Username is required"},
      {profile("ab", "", ""), "Username must be at least 3 characters long"},
      {profile(" ab ", "a@b.c", "EUR"), "Username must be at least 3 characters long"},
      {profile(longName, "", ""), "Username cannot be longer than 50 characters"},
      // Two letters of two bytes each are long enough.
      {profile("\xC3\xA4\xC3\xB6", "", ""), "Email is required"},
      {profile("abc", "   ", ""), "Email is required"},
      {profile("abc", "a@b", ""), "Invalid email address"},
      {profile("abc", "ab.c", ""), "Invalid email address"},
      {profile("abc", longEmail, ""), "Email cannot be longer than 255 characters"},
      {profile("abc", "a.b@c", ""), "Base currency is required"},
      {profile("abc", "a@b.c", "XYZ"), "Invalid currency"},
      {profile("abc", "a@b.c", " EUR"), "Invalid currency"},
  };
  const Account a = newAccount();
  // One session serves every case, so a refused form must not sign the user out.
  blackbox::Client c = signIn(a, true);
  for (const auto& tc : cases) {
    const auto res = c.PostForm("/settings/profile", tc.form);
    EXPECT_EQ(res.status, 303) << tc.message;
    EXPECT_EQ(res.Header("Location"), settingsError(tc.message));
  }
  // The page shows the message decoded; nothing was stored.
  const auto page = c.Get(settingsError("Username is required"));
  EXPECT_NE(page.body.find("Username is required"), std::string::npos);
  // The form still offers the old name, although the refused posts sent others.
  EXPECT_NE(page.body.find("value=\"" + a.username + "\""), std::string::npos);
  // A missing row would give -1, so a positive id means the name is still stored.
  EXPECT_EQ(userID(a.username) > 0, true);
}

TEST_F(SettingsRoutesTest, ProfileChangeIsStoredButTheSessionKeepsItsName) {
  const Account a = newAccount();
  blackbox::Client c = signIn(a, true);
  // Taken before the rename, because the lookup goes by name; the later queries use the id, which
  // the rename leaves alone.
  const std::int64_t id = userID(a.username);
  const std::string renamed = a.username + "x";
  // 243 letters plus the 12 of "@example.com" make 255, the longest address allowed; the table in
  // ProfileRulesInOrder has one letter more and is refused.
  const std::string longestEmail = std::string(243, 'e') + "@example.com";  // 255 bytes
  // The two spaces on either side of the name must not reach the database. The lower-case "usd" is
  // accepted and stored just as it was sent.
  auto res = c.PostForm("/settings/profile", profile("  " + renamed + "  ", longestEmail, "usd"));
  EXPECT_EQ(res.status, 303);
  EXPECT_EQ(res.Header("Location"), "/settings?success=Profile+updated+successfully");
  auto db = blackbox::OpenDatabase(*server_);
  EXPECT_EQ(blackbox::QueryText(db, "SELECT username FROM users WHERE id = ?", id), renamed);
  EXPECT_EQ(blackbox::QueryText(db, "SELECT email FROM users WHERE id = ?", id), longestEmail);
  EXPECT_EQ(blackbox::QueryText(db, "SELECT base_currency FROM users WHERE id = ?", id), "usd");

  // The settings and add-vehicle pages show the stored name; the vehicle list
  // the one given at sign-in.
  EXPECT_NE(c.Get("/settings").body.find("value=\"" + renamed + "\""), std::string::npos);
  EXPECT_NE(c.Get("/vehicles/add").body.find("<strong>" + renamed + "</strong>"),
            std::string::npos);
  // The closing tag belongs to the search text: the old name is a prefix of the new one, so a
  // search for the bare name would also match the renamed user.
  EXPECT_NE(c.Get("/vehicles").body.find("<strong>" + a.username + "</strong>"), std::string::npos);
}

TEST_F(SettingsRoutesTest, UniquenessTexts) {
  const Account taken = newAccount("taken");
  // The returned client isn't needed; the call is there to put the account, and so its name and
  // address, into the database.
  signIn(taken, true);
  const Account a = newAccount();
  blackbox::Client c = signIn(a, true);

  // Each post clashes in one field and keeps the account's own value in the other, so each text
  // can be tied to its cause.
  auto res = c.PostForm("/settings/profile", profile(taken.username, a.email, "EUR"));
  EXPECT_EQ(res.Header("Location"), "/settings?error=Username+already+taken");
  res = c.PostForm("/settings/profile", profile(a.username, taken.email, "EUR"));
  EXPECT_EQ(res.Header("Location"), "/settings?error=Email+already+in+use");
  EXPECT_NE(server_->Log().find("Error updating user: "), std::string::npos);
  // One's own unchanged values are no conflict.
  res = c.PostForm("/settings/profile", profile(a.username, a.email, "EUR"));
  EXPECT_EQ(res.Header("Location"), "/settings?success=Profile+updated+successfully");
}

TEST_F(SettingsRoutesTest, FailedProfileStoreIsReported) {
  const Account a = newAccount();
  blackbox::Client c = signIn(a, true);
  auto db = blackbox::OpenDatabase(*server_);
  // Makes every update of a user fail inside SQLite. The form below is valid, so it passes the
  // rules and the failure comes from the store itself.
  db.exec(
      "CREATE TRIGGER refuse_user_update BEFORE UPDATE ON users "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  const auto res = c.PostForm("/settings/profile", profile(a.username + "x", a.email, "EUR"));
  // Dropped straight after the post, before anything is checked, because later tests use the same
  // database and their profile updates would be refused too.
  db.exec("DROP TRIGGER refuse_user_update");
  EXPECT_EQ(res.Header("Location"), "/settings?error=Failed+to+update+profile");
  // The new name has no row, so the refused update left nothing behind.
  EXPECT_EQ(userID(a.username + "x"), -1);
}

TEST_F(SettingsRoutesTest, PasswordRulesInOrder) {
  // The current password "x" is wrong in the first rows, yet the complaint is about the new one:
  // the stored password is compared last. The lengths lie just outside the range of 8 to 128, with
  // 7 and 129 characters. The confirmation is checked for being blank before it is compared.
  const struct {
    Form form;
    std::string message;
  } cases[] = {
      {passwords("", "", ""), "Current password is required"},
      {passwords("x", "", ""), "New password is required"},
      {passwords("x", "1234567", ""), "New password must be at least 8 characters long"},
      {passwords("x", std::string(129, 'p'), ""),
       "New password cannot be longer than 128 characters"},
      {passwords("x", "12345678", ""), "Password confirmation is required"},
      {passwords("x", "12345678", "12345679"), "New passwords do not match"},
      // Settled before the stored password is looked at.
      {passwords("12345678", "12345678", "12345678"),
       "New password must be different from current password"},
      {passwords("wrong-pass", "12345678", "12345678"), "Current password is incorrect"},
  };
  const Account a = newAccount();
  blackbox::Client c = signIn(a, true);
  for (const auto& tc : cases) {
    const auto res = c.PostForm("/settings/password", tc.form);
    EXPECT_EQ(res.status, 303) << tc.message;
    EXPECT_EQ(res.Header("Location"), settingsError(tc.message));
  }
  // Too long for bcrypt, though the rules let it through.
  const std::string tooLong(73, 'p');
  // 73 bytes are one more than the 72 bcrypt takes, and well under the form's limit of 128. The
  // current password is the right one here, so the request gets past every rule and fails at the
  // hashing.
  const auto res = c.PostForm("/settings/password", passwords(a.password, tooLong, tooLong));
  EXPECT_EQ(res.Header("Location"), "/settings?error=Failed+to+change+password");
  EXPECT_NE(server_->Log().find("Error hashing password: "), std::string::npos);
  // The password still works.
  blackbox::Client again(server_->Port());
  // Signs in from a new client, so the result depends on the stored password and not on the
  // session that c already has.
  EXPECT_EQ(blackbox::SignIn(again, a.username, a.password).status, 303);
}

TEST_F(SettingsRoutesTest, PasswordChangeEndsTheOtherSessions) {
  const Account a = newAccount();
  blackbox::Client current = signIn(a, true);
  // A second session of the same account, as from another browser; the account exists already, so
  // it isn't registered again.
  blackbox::Client other = signIn(a, false);
  const Account b = newAccount();
  // A session of a different account, to show that a password change ends sessions of its own user
  // and not those of others.
  blackbox::Client stranger = signIn(b, true);

  const auto res = current.PostForm("/settings/password",
                                    passwords(a.password, "new-password-2", "new-password-2"));
  EXPECT_EQ(res.status, 303);
  EXPECT_EQ(res.Header("Location"), "/settings?success=Password+changed+successfully");

  // The session that made the change goes on working.
  EXPECT_EQ(current.Get("/settings").status, 200);
  const auto ended = other.Get("/settings");
  EXPECT_EQ(ended.status, 303);
  EXPECT_EQ(ended.Header("Location"), "/login");
  EXPECT_EQ(stranger.Get("/settings").status, 200);

  blackbox::Client fresh(server_->Port());
  // A refused sign-in answers 200 and a successful one 303, so the status alone tells whether the
  // old or the new password counts.
  EXPECT_EQ(blackbox::SignIn(fresh, a.username, a.password).status, 200);  // page with the error
  EXPECT_EQ(blackbox::SignIn(fresh, a.username, "new-password-2").status, 303);
}

TEST_F(SettingsRoutesTest, AccountDeletionRemovesEverythingAndEndsAllSessions) {
  const Account a = newAccount();
  blackbox::Client current = signIn(a, true);
  blackbox::Client other = signIn(a, false);
  const Account b = newAccount();
  blackbox::Client stranger = signIn(b, true);
  // Gives the account a vehicle, so that its deletion has dependent rows to remove. Without one
  // the counts further down would be zero from the start, hence the ASSERT.
  ASSERT_EQ(current
                .PostForm("/vehicles/add", {{"name", "Golf"},
                                            {"make", "Volkswagen"},
                                            {"model", "Golf"},
                                            {"fuel_type", "Diesel"}})
                .status,
            303);
  const std::int64_t id = userID(a.username);
  auto db = blackbox::OpenDatabase(*server_);
  const std::int64_t vehicle =
      blackbox::QueryInt(db, "SELECT id FROM vehicles WHERE user_id = ?", id);
  // The fuel stop refers to both the user and the vehicle. A vehicle in use can't be deleted
  // through its own route, but deleting the account has to remove all three rows. The total fits
  // the other figures: 40 litres at 1.8 make 72.
  SQLite::Statement insert(
      db,
      "INSERT INTO fuel_stops (user_id, vehicle_id, date, station_name, location, fuel_type, "
      "liters, price_per_l, total_price, currency) "
      "VALUES (?, ?, '2024-03-01 00:00:00+00:00', 'Aral', 'Main St', 'Diesel', 40, 1.8, 72, "
      "'EUR')");
  insert.bind(1, static_cast<std::int64_t>(id));
  insert.bind(2, static_cast<std::int64_t>(vehicle));
  insert.exec();

  const auto res = current.PostForm("/settings/delete-account", {});
  EXPECT_EQ(res.status, 303);
  EXPECT_EQ(res.Header("Location"), "/login?success=Account+deleted+successfully");
  // Comparing the whole list demands exactly one Set-Cookie header. Max-Age=0 tells the browser to
  // drop the cookie at once.
  EXPECT_EQ(res.Headers("Set-Cookie"),
            (std::vector<std::string>{"session_id=; Path=/; Max-Age=0; HttpOnly"}));

  EXPECT_EQ(blackbox::QueryInt(db, "SELECT COUNT(*) FROM users WHERE id = ?", id), 0);
  EXPECT_EQ(blackbox::QueryInt(db, "SELECT COUNT(*) FROM vehicles WHERE user_id = ?", id), 0);
  EXPECT_EQ(blackbox::QueryInt(db, "SELECT COUNT(*) FROM fuel_stops WHERE user_id = ?", id), 0);
  // Asked first: the API routes do not look for the user row, so only the ended session shuts them.
  for (const char* path : {"/api/fuel-stops", "/api/stats"}) {
    const auto ended = other.Get(path);
    EXPECT_EQ(ended.status, 303) << path;
    EXPECT_EQ(ended.Header("Location"), "/login") << path;
  }
  EXPECT_EQ(other.Get("/settings").Header("Location"), "/login");
  // Another user's session outlives the deletion.
  EXPECT_EQ(stranger.Get("/api/stats").status, 200);
  EXPECT_EQ(stranger.Get("/settings").status, 200);

  // The old cookie value no longer passes the session check.
  const std::string oldCookie = current.Cookie("session_id");
  blackbox::Client replay(server_->Port());
  const auto replayed = replay.Get("/settings", {{"Cookie", "session_id=" + oldCookie}});
  EXPECT_EQ(replayed.status, 303);

  // The name and address are free again.
  blackbox::Client again(server_->Port());
  // Registration works only if the old row is really gone, as both values must be unique among the
  // users.
  EXPECT_TRUE(blackbox::RegisterAndSignIn(again, a.username, a.email, "password2"));
}

TEST_F(SettingsRoutesTest, FailedDeletionKeepsTheAccountAndTheSession) {
  const Account a = newAccount();
  blackbox::Client c = signIn(a, true);
  ASSERT_EQ(
      c.PostForm(
           "/vehicles/add",
           {{"name", "Golf"}, {"make", "Volkswagen"}, {"model", "Golf"}, {"fuel_type", "Diesel"}})
          .status,
      303);
  const std::int64_t id = userID(a.username);
  auto db = blackbox::OpenDatabase(*server_);
  // Refuses the deletion at the user row, the one that the account's other rows depend on.
  db.exec(
      "CREATE TRIGGER refuse_user_delete BEFORE DELETE ON users "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  const auto res = c.PostForm("/settings/delete-account", {});
  // Removed before the checks, since the next tests share this database.
  db.exec("DROP TRIGGER refuse_user_delete");

  EXPECT_EQ(res.status, 303);
  EXPECT_EQ(res.Header("Location"), "/settings?error=Failed+to+delete+account");
  // No cookie header at all: the browser keeps its session when the account stays.
  EXPECT_TRUE(res.Headers("Set-Cookie").empty());
  EXPECT_NE(server_->Log().find("Error deleting user: "), std::string::npos);
  EXPECT_EQ(blackbox::QueryInt(db, "SELECT COUNT(*) FROM users WHERE id = ?", id), 1);
  // The vehicle must be there too, so a failed deletion may not leave the account half emptied.
  EXPECT_EQ(blackbox::QueryInt(db, "SELECT COUNT(*) FROM vehicles WHERE user_id = ?", id), 1);
  // Follows the redirect by hand with the same client; a 200 shows that the session is still
  // accepted.
  const auto page = c.Get(res.Header("Location"));
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Failed to delete account"), std::string::npos);
}

TEST_F(SettingsRoutesTest, PageShowsBothTextsSuccessFirst) {
  const Account a = newAccount();
  blackbox::Client c = signIn(a, true);
  // The query names the error first, yet the page must put the success first. The encoded angle
  // brackets arrive as "<thing>" and have to be escaped again in the HTML.
  const auto res = c.Get("/settings?error=Bad+%3Cthing%3E&success=All+good");
  ASSERT_EQ(res.status, 200);
  EXPECT_EQ(res.Header("Content-Type"), "text/html");
  const auto success = res.body.find("All good");
  const auto error = res.body.find("Bad &lt;thing&gt;");
  // Both finds are asserted before the comparison, because npos is the largest size_t: with the
  // error text missing, "success < error" would hold all the same.
  ASSERT_NE(success, std::string::npos);
  ASSERT_NE(error, std::string::npos);
  EXPECT_LT(success, error);
  // Without texts in the query no alert box is drawn.
  EXPECT_EQ(c.Get("/settings").body.find("alert-dismissible"), std::string::npos);

  blackbox::Client anonymous(server_->Port());
  // The posts carry empty forms, which would break the first rule of each form; the redirect to
  // /login shows that the session check comes before the rules.
  for (const auto& r : {anonymous.Get("/settings"), anonymous.PostForm("/settings/profile", {}),
                        anonymous.PostForm("/settings/password", {}),
                        anonymous.PostForm("/settings/delete-account", {})}) {
    EXPECT_EQ(r.status, 303);
    EXPECT_EQ(r.Header("Location"), "/login");
  }
}

TEST_F(SettingsRoutesTest, SessionWhoseUserRowIsGone) {
  const Account a = newAccount();
  blackbox::Client c = signIn(a, true);
  // Two sessions are needed because each is used up by its own way of ending: this one by a post,
  // the other by a page.
  blackbox::Client poster = signIn(a, false);
  const std::int64_t id = userID(a.username);
  {
    auto db = blackbox::OpenDatabase(*server_);
    // Deletes the row behind the server's back. The delete-account route would have ended the
    // sessions as well, and here they have to outlive the user.
    db.exec("DELETE FROM users WHERE id = " + std::to_string(id));
  }
  // A post stores nothing and ends its session.
  EXPECT_EQ(
      poster.PostForm("/settings/password", passwords("password1", "new-pass-9", "new-pass-9"))
          .Header("Location"),
      "/login");
  EXPECT_EQ(poster.Get("/").Header("Location"), "/login");
  // The list renders without the user menu.
  const auto list = c.Get("/vehicles");
  // Has to come before the request for /settings, which ends this session; the 200 shows that it
  // is still alive here.
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.body.find("Open user menu"), std::string::npos);
  // A page that needs the stored record ends the session and sends the visitor
  // to sign in; from then on the session check answers for every route.
  const auto page = c.Get("/settings");
  EXPECT_EQ(page.status, 303);
  EXPECT_EQ(page.Header("Location"), "/login");
  // The same address answered 200 a moment ago; the session is what has changed.
  EXPECT_EQ(c.Get("/vehicles").Header("Location"), "/login");
}

TEST_F(SettingsRoutesTest, UnparsableFormIsABadRequest) {
  blackbox::Client c = signIn(newAccount(), true);
  const std::vector<std::pair<std::string, std::string>> form = {
      {"Content-Type", "application/x-www-form-urlencoded"}};
  for (const char* target : {"/settings/profile", "/settings/password"}) {
    // Sent as a raw body, because "%zz" is not a valid percent escape and a form encoder would
    // never produce it. The answer is a plain 400 and not a redirect, since there are no fields to
    // judge.
    const auto res = c.Send("POST", target, form, "username=%zz");
    EXPECT_EQ(res.status, 400) << target;
    EXPECT_EQ(res.body, "Bad request\n");
  }
}

}  // namespace
