// The vehicle pages and forms over real HTTP: the rules of the form in their
// order, ownership, deletion refused while fuel stops use a vehicle, the order
// of the list, and the fixed failure texts.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "internal/common/text.h"
#include "internal/common/time.h"
#include "tests/blackbox/blackbox.h"
#include "tests/blackbox/database_file.h"

namespace {

using Form = std::vector<std::pair<std::string, std::string>>;

// The latest model year the server admits: the current year plus one.
std::int64_t LatestYear() {
  // Worked out at each call, so the tests don't go stale with the calendar: during 2025 it gives
  // 2026.
  return common::ToCivil(common::Now()).year + 1;
}

// The text moves with the year too; during 2025 it ends in "1900 and 2026".
std::string YearRule() {
  return "Year must be between 1900 and " + std::to_string(LatestYear());
}

// All tests talk to one server with one database and one log. Each signs in users of its own, so
// the vehicle list starts empty for it, but ids, log lines and triggers are common to the suite.
class VehicleRoutesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<blackbox::Server>(blackbox::Server::Start());
  }
  static void TearDownTestSuite() { server_.reset(); }

  // A client signed in as a fresh user; the name is `name` plus a counter.
  static blackbox::Client signedIn(const std::string& name = "driver") {
    // Shared by all names, so "owner" and "other" in one test get different numbers, and no name
    // comes up twice in the suite.
    static std::atomic<int> counter{0};
    const std::string user = name + std::to_string(++counter);
    blackbox::Client c(server_->Port());
    // EXPECT, because ASSERT doesn't compile in a function that returns a value; a failure is
    // recorded and the client is returned anyway.
    EXPECT_TRUE(blackbox::RegisterAndSignIn(c, user, user + "@example.com", "password1"));
    return c;
  }

  // Satisfies every rule of the form, so a test can change one field and know that the answer is
  // about that field. The value "on" matters: it is what the browser's switch sends, and other
  // values are stored as switched off.
  static Form validForm() {
    return {{"name", "Golf"},        {"make", "Volkswagen"},  {"model", "Golf VII"},
            {"year", "2019"},        {"fuel_type", "Diesel"}, {"license_plate", "B-PW 1"},
            {"notes", "Family car"}, {"is_active", "on"}};
  }

  // Works on its own copy of the form, so the base a test starts from is never altered. A key that
  // is present gets the new value in place; one that is absent is appended, so with(empty, "name",
  // "a") gives a form of that single field.
  static Form with(Form form, const std::string& key, const std::string& value) {
    for (auto& [k, v] : form) {
      if (k == key) {
        v = value;
        return form;
      }
    }
    form.emplace_back(key, value);
    return form;
  }

  // Removes the field altogether, which is not the same as sending it blank: an unticked switch,
  // for instance, is simply missing from the form. A key that isn't there leaves the copy as it
  // was.
  static Form without(Form form, const std::string& key) {
    std::erase_if(form, [&](const auto& kv) { return kv.first == key; });
    return form;
  }

  // Adds a vehicle and returns its id from the database.
  static std::int64_t addVehicle(blackbox::Client& c, const Form& form) {
    const auto res = c.PostForm("/vehicles/add", form);
    EXPECT_EQ(res.status, 303);
    EXPECT_EQ(res.Header("Location"), "/vehicles?success=Vehicle+added+successfully");
    auto db = blackbox::OpenDatabase(*server_);
    // The highest id is the new vehicle, because the post has been answered before the query runs
    // and nothing else adds vehicles in between. Adding vehicles from two threads would break
    // this.
    return blackbox::QueryInt(db, "SELECT MAX(id) FROM vehicles");
  }

  // The bare outcome, without the typed fields that a refused form carries back in its redirect;
  // the tests cut those off with OutcomeTarget before they compare.
  static std::string errorTarget(const std::string& path, const std::string& message) {
    return path + "?error=" + common::QueryEscape(message);
  }

  static std::unique_ptr<blackbox::Server> server_;
};

std::unique_ptr<blackbox::Server> VehicleRoutesTest::server_;

TEST_F(VehicleRoutesTest, RulesAreCheckedInOrder) {
  const Form empty;
  const Form base = validForm();
  // The forms built on `empty` break several rules at once and show that the name is judged first
  // and the make next. Those built on `base` break just one. The limits are hit from outside: 1899
  // and the year after the latest, 21 characters for the plate, 501 for the notes. "-5" is read as
  // a number and refused, unlike text that is no number, which EdgeValuesThatPass lets through.
  const struct {
    Form form;
    std::string message;
  } cases[] = {
      {empty, "Vehicle name is required"},
      {with(empty, "name", " \t "), "Vehicle name is required"},
      {with(empty, "name", "a"), "Vehicle name must be at least 2 characters long"},
      {with(empty, "name", "  a  "), "Vehicle name must be at least 2 characters long"},
      // One letter of two bytes is long enough; the next rule speaks.
      {with(empty, "name", "\xC3\xA4"), "Vehicle make is required"},
      {with(base, "make", "  "), "Vehicle make is required"},
      {with(base, "model", ""), "Vehicle model is required"},
      {without(base, "fuel_type"), "Fuel type is required"},
      {with(base, "year", "1899"), YearRule()},
      {with(base, "year", std::to_string(LatestYear() + 1)), YearRule()},
      {with(base, "year", "-5"), YearRule()},
      {with(base, "license_plate", std::string(21, 'X')),
       "License plate cannot be longer than 20 characters"},
      {with(base, "notes", std::string(501, 'n')), "Notes cannot be longer than 500 characters"},
  };
  blackbox::Client c = signedIn();
  for (const auto& tc : cases) {
    const auto res = c.PostForm("/vehicles/add", tc.form);
    EXPECT_EQ(res.status, 303) << tc.message;
    EXPECT_EQ(blackbox::OutcomeTarget(res.Header("Location")),
              errorTarget("/vehicles/add", tc.message));
    // The rule that was broken is also written to the server's log.
    EXPECT_NE(server_->Log().find("Validation error: " + tc.message), std::string::npos);
  }
  // Spells one target out, since the comparisons above build theirs with QueryEscape and would not
  // notice a change in the encoding.
  EXPECT_EQ(errorTarget("/vehicles/add", "Vehicle name is required"),
            "/vehicles/add?error=Vehicle+name+is+required");
  // The user is new, so an empty list means that none of the refused forms was stored.
  EXPECT_NE(c.Get("/vehicles").body.find("No vehicles found"), std::string::npos);
}

TEST_F(VehicleRoutesTest, ARefusedFormComesBackWithWhatWasTyped) {
  blackbox::Client c = signedIn();
  // Switched off: the switch stays off, though the add form starts switched on.
  const Form typed =
      without(with(with(validForm(), "year", "1899"), "name", "Van <2>"), "is_active");
  // The form sent has the year 1899, a name with angle brackets and no switch field; the year is
  // the one rule it breaks.
  const auto res = c.PostForm("/vehicles/add", typed);
  ASSERT_EQ(res.status, 303);
  const std::string target = res.Header("Location");
  EXPECT_EQ(blackbox::OutcomeTarget(target), errorTarget("/vehicles/add", YearRule()));
  for (const auto& field : typed) {
    // Each typed field must follow the error text as its own encoded "&key=value" pair.
    EXPECT_NE(target.find("&" + blackbox::FormEncode({field})), std::string::npos) << field.first;
  }
  // A switch that is off sends nothing, so nothing comes back for it; the page has to take the
  // missing field as "off".
  EXPECT_EQ(target.find("is_active"), std::string::npos);
  const std::string page = c.Get(target).body;
  EXPECT_NE(page.find("<div>" + YearRule() + "</div>"), std::string::npos);
  // The typed name is put back escaped, so its angle brackets stay text within the attribute.
  EXPECT_NE(page.find("value=\"Van &lt;2&gt;\""), std::string::npos);
  EXPECT_NE(page.find("value=\"1899\""), std::string::npos);
  EXPECT_EQ(page.find("name=\"is_active\" checked"), std::string::npos);
  // The contrast to the line above: without a refused form in the address, the add form starts
  // with the switch on.
  EXPECT_NE(c.Get("/vehicles/add").body.find("name=\"is_active\" checked"), std::string::npos);

  const std::int64_t id = addVehicle(c, validForm());
  const std::string edit = "/vehicles/edit/" + std::to_string(id);
  // The blank model breaks a rule on the edit form of a vehicle that is stored with the model
  // "Golf VII".
  const auto refused = c.PostForm(edit, with(validForm(), "model", ""));
  const std::string editPage = c.Get(refused.Header("Location")).body;
  EXPECT_NE(editPage.find("<div>Vehicle model is required</div>"), std::string::npos);
  // The field is empty, as typed; the stored "Golf VII" must not come back in its place.
  EXPECT_NE(
      editPage.find("name=\"model\" id=\"model\" placeholder=\"e.g., Corolla, Golf\" value=\"\""),
      std::string::npos);
  // The form still posts to the same vehicle, so the user can correct it and send it again.
  EXPECT_NE(editPage.find("action=\"" + edit + "\""), std::string::npos);
}

TEST_F(VehicleRoutesTest, TextsPastTheirBoundsAreRefusedByNameWithWhatWasTyped) {
  blackbox::Client c = signedIn();
  const std::int64_t id = addVehicle(c, validForm());
  const std::string edit = "/vehicles/edit/" + std::to_string(id);
  // Field key, longest length allowed and the name used in the message; the bounds must match
  // those the server enforces.
  const struct {
    std::string key;
    std::size_t bound;
    std::string name;
  } fields[] = {{"name", 255, "Vehicle name"},          {"make", 255, "Vehicle make"},
                {"model", 255, "Vehicle model"},        {"fuel_type", 255, "Fuel type"},
                {"license_plate", 20, "License plate"}, {"notes", 500, "Notes"}};
  for (const auto& f : fields) {
    // Both routes are tried for each field, as adding and editing must hold to the same bounds.
    // The first path is written as a std::string so that both elements of the list have one type.
    for (const std::string& path : {std::string("/vehicles/add"), edit}) {
      // One character past the bound, with everything else valid: 21 for the plate, 256 for the
      // name.
      const Form typed = with(validForm(), f.key, std::string(f.bound + 1, 'x'));
      const auto res = c.PostForm(path, typed);
      ASSERT_EQ(res.status, 303) << f.key;
      const std::string target = res.Header("Location");
      EXPECT_EQ(blackbox::OutcomeTarget(target),
                errorTarget(path, f.name + " cannot be longer than " + std::to_string(f.bound) +
                                      " characters"))
          << f.key;
      for (const auto& field : typed) {
        EXPECT_NE(target.find("&" + blackbox::FormEncode({field})), std::string::npos)
            << f.key << " carries " << field.first;
      }
      // Exactly at the bound the same form is accepted, so the limit itself is allowed.
      const auto at = c.PostForm(path, with(validForm(), f.key, std::string(f.bound, 'x')));
      // rfind with position 0 tests for a prefix. The rest of the text is left open because it
      // differs between adding and updating.
      EXPECT_EQ(at.Header("Location").rfind("/vehicles?success=", 0), 0u) << f.key;
    }
  }
  auto db = blackbox::OpenDatabase(*server_);
  // Looks at every vehicle in the database, not just this user's, so an overlong text that was
  // stored in spite of a refusal would be found. SQLite's length counts characters, which for
  // these plain letters equals bytes.
  EXPECT_EQ(blackbox::QueryInt(db,
                               "SELECT count(*) FROM vehicles WHERE length(name) > 255 OR "
                               "length(make) > 255 OR length(model) > 255 OR "
                               "length(fuel_type) > 255 OR length(license_plate) > 20 OR "
                               "length(notes) > 500"),
            0);
}

TEST_F(VehicleRoutesTest, TheListShowsTheOutcome) {
  blackbox::Client c = signedIn();
  const std::string page = c.Get("/vehicles?success=Vehicle+added+successfully&error=%3Cb%3E").body;
  const auto success = page.find("alert alert-success alert-dismissible");
  const auto danger = page.find("alert alert-danger alert-dismissible");
  // Both must be found before they are compared: a missing danger box would be npos, the largest
  // value there is, and would pass as "after" the success box.
  ASSERT_NE(success, std::string::npos);
  ASSERT_NE(danger, std::string::npos);
  EXPECT_LT(success, danger);
  // The encoded "<b>" from the address is shown as text, not as markup.
  EXPECT_NE(page.find("<div>&lt;b&gt;</div>"), std::string::npos);
  EXPECT_EQ(c.Get("/vehicles").body.find("alert-dismissible"), std::string::npos);
}

TEST_F(VehicleRoutesTest, EdgeValuesThatPass) {
  const Form base = validForm();
  // Pairs each form with the year the database must hold. A year that isn't a plain whole number
  // is stored as 0 instead of being refused: "soon", "2019.5" and even " 2019", whose leading
  // space isn't trimmed. The fuel type of one space passes because that field isn't trimmed
  // either, while a blank make is refused. The plate and notes sit exactly at 20 and 500
  // characters.
  const struct {
    Form form;
    std::int64_t year;
  } cases[] = {
      {with(base, "year", ""), 0},
      {without(base, "year"), 0},
      {with(base, "year", "0"), 0},
      {with(base, "year", "soon"), 0},
      {with(base, "year", "2019.5"), 0},
      {with(base, "year", " 2019"), 0},
      {with(base, "year", "1900"), 1900},
      {with(base, "year", "2025"), 2025},
      {with(base, "year", std::to_string(LatestYear())), LatestYear()},
      {with(base, "fuel_type", " "), 2019},
      {with(base, "license_plate", std::string(20, 'X')), 2019},
      {with(base, "notes", std::string(500, 'n')), 2019},
  };
  blackbox::Client c = signedIn();
  auto db = blackbox::OpenDatabase(*server_);
  for (const auto& tc : cases) {
    // addVehicle already checks that the form was accepted, so the year is what is left to
    // compare.
    const std::int64_t id = addVehicle(c, tc.form);
    EXPECT_EQ(blackbox::QueryInt(db, "SELECT year FROM vehicles WHERE id = ?", id), tc.year);
  }
}

TEST_F(VehicleRoutesTest, AddStoresTheTrimmedFormAndTheSwitch) {
  blackbox::Client c = signedIn();
  auto db = blackbox::OpenDatabase(*server_);
  const std::int64_t id = addVehicle(c, {{"name", "  Daily  "},
                                         {"make", " Kia "},
                                         {"model", " Ceed "},
                                         {"license_plate", " K 1 "},
                                         {"fuel_type", " LPG "},
                                         {"notes", "  spaced  "},
                                         {"year", "2020"},
                                         {"is_active", "on"}});
  {
    // Scoped: an open statement would hold a read lock against the server's writes.
    SQLite::Statement q(db,
                        "SELECT name, make, model, license_plate, fuel_type, notes, year, "
                        "is_active FROM vehicles WHERE id = ?");
    q.bind(1, static_cast<std::int64_t>(id));
    // Moves to the one row; reading columns without a row would throw, hence the ASSERT.
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getString(), "Daily");
    EXPECT_EQ(q.getColumn(1).getString(), "Kia");
    EXPECT_EQ(q.getColumn(2).getString(), "Ceed");
    EXPECT_EQ(q.getColumn(3).getString(), "K 1");
    EXPECT_EQ(q.getColumn(4).getString(), " LPG ");  // the fuel type and notes are not trimmed
    EXPECT_EQ(q.getColumn(5).getString(), "  spaced  ");
    EXPECT_EQ(q.getColumn(6).getInt64(), 2020);
    EXPECT_EQ(q.getColumn(7).getInt64(), 1);
  }

  // The switch counts as on for exactly "on". Neither another spelling nor a blank value is
  // refused; the vehicle is stored as inactive.
  for (const char* value : {"true", "ON", "1", ""}) {
    const std::int64_t other = addVehicle(c, with(validForm(), "is_active", value));
    EXPECT_EQ(blackbox::QueryInt(db, "SELECT is_active FROM vehicles WHERE id = ?", other), 0)
        << value;
  }
  const std::int64_t absent = addVehicle(c, without(validForm(), "is_active"));
  EXPECT_EQ(blackbox::QueryInt(db, "SELECT is_active FROM vehicles WHERE id = ?", absent), 0);
}

TEST_F(VehicleRoutesTest, ListShowsActiveVehiclesFirstThenByName) {
  blackbox::Client c = signedIn();
  // Added in an order that fits neither the groups nor the names, so the result can't come from
  // the order of insertion.
  for (auto [name, active] : std::vector<std::pair<std::string, bool>>{
           {"bravo", false}, {"Zulu", true}, {"alpha", true}, {"Bravo", false}}) {
    Form form = with(validForm(), "name", name);
    // validForm has the switch on, so an inactive vehicle is made by leaving the field out.
    if (!active) form = without(form, "is_active");
    addVehicle(c, form);
  }
  const auto res = c.Get("/vehicles");
  ASSERT_EQ(res.status, 200);
  EXPECT_EQ(res.Header("Content-Type"), "text/html");
  std::vector<std::string> order;
  const std::string marker = "<h4 class=\"card-title mb-1\">";
  // Collects the names in page order. Each runs from the end of the marker to the next "<": with
  // the 28-character marker at 1000, the name starts at 1028, and a "<" at 1032 cuts out the four
  // letters of "Zulu". Searching on from at + 1 keeps the same heading from being found again.
  for (auto at = res.body.find(marker); at != std::string::npos;
       at = res.body.find(marker, at + 1)) {
    const auto start = at + marker.size();
    order.push_back(res.body.substr(start, res.body.find('<', start) - start));
  }
  // Binary text order within each group: capitals before small letters.
  EXPECT_EQ(order, (std::vector<std::string>{"Zulu", "alpha", "Bravo", "bravo"}));
  EXPECT_NE(res.body.find("Vehicle Statistics"), std::string::npos);
}

TEST_F(VehicleRoutesTest, AnotherUsersVehicleIsNotFound) {
  blackbox::Client owner = signedIn("owner");
  const std::int64_t id = addVehicle(owner, validForm());
  const std::string edit = "/vehicles/edit/" + std::to_string(id);
  const std::string del = "/vehicles/delete/" + std::to_string(id);

  blackbox::Client other = signedIn("other");
  // The three requests are sent while the list is built, before the loop checks the first answer.
  // The posted form is valid, so the 404 comes from ownership and not from a rule. It is the same
  // answer as for a vehicle that doesn't exist.
  for (const auto& res : {other.Get(edit), other.PostForm(edit, with(validForm(), "name", "Mine")),
                          other.PostForm(del, {})}) {
    EXPECT_EQ(res.status, 404);
    EXPECT_EQ(res.body, "Vehicle not found\n");
  }
  auto db = blackbox::OpenDatabase(*server_);
  // The old name shows that neither the edit nor the deletion got through.
  EXPECT_EQ(blackbox::QueryText(db, "SELECT name FROM vehicles WHERE id = ?", id), "Golf");

  // An id that does not exist, and one too long for a signed 64-bit integer.
  EXPECT_EQ(owner.Get("/vehicles/edit/999999").status, 404);
  // The number has 20 digits, and the largest signed 64-bit value, 9223372036854775807, has 19. It
  // can't be read as an id, so the answer is 400, whereas 999999 can be read but has no row and
  // gives 404.
  for (const auto& res : {owner.Get("/vehicles/edit/12345678901234567890"),
                          owner.PostForm("/vehicles/edit/12345678901234567890", validForm()),
                          owner.PostForm("/vehicles/delete/12345678901234567890", {})}) {
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.body, "Invalid ID\n");
  }
}

TEST_F(VehicleRoutesTest, EditReplacesEveryFieldButKeepsTheCreationTime) {
  blackbox::Client c = signedIn();
  const std::int64_t id = addVehicle(c, validForm());
  auto db = blackbox::OpenDatabase(*server_);
  // Read before the edit, to be compared with the row afterwards.
  const std::string created =
      blackbox::QueryText(db, "SELECT created_at FROM vehicles WHERE id = ?", id);
  const std::string edit = "/vehicles/edit/" + std::to_string(id);

  const auto page = c.Get(edit);
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("value=\"Golf VII\""), std::string::npos);
  EXPECT_NE(page.body.find("action=\"" + edit + "\""), std::string::npos);

  // A broken rule goes back to the edit form and changes nothing.
  auto res = c.PostForm(edit, with(validForm(), "name", "x"));
  // A refused edit redirects to its own form, not to the list.
  EXPECT_EQ(res.status, 303);
  EXPECT_EQ(blackbox::OutcomeTarget(res.Header("Location")),
            errorTarget(edit, "Vehicle name must be at least 2 characters long"));

  // The year, plate, notes and switch are left out. Editing replaces the whole record and merges
  // nothing, so these fields must end up as 0, blank, blank and off, though the vehicle had values
  // for all of them.
  res = c.PostForm(
      edit, {{"name", "Renamed"}, {"make", "Audi"}, {"model", "A4"}, {"fuel_type", "Super E5"}});
  EXPECT_EQ(res.status, 303);
  EXPECT_EQ(res.Header("Location"), "/vehicles?success=Vehicle+updated+successfully");
  // Opened after the last post, because it stays open to the end of the test and its read lock
  // could hold up a write by the server.
  SQLite::Statement q(db,
                      "SELECT name, make, model, year, license_plate, fuel_type, notes, "
                      "is_active, created_at FROM vehicles WHERE id = ?");
  q.bind(1, static_cast<std::int64_t>(id));
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(q.getColumn(0).getString(), "Renamed");
  EXPECT_EQ(q.getColumn(1).getString(), "Audi");
  EXPECT_EQ(q.getColumn(2).getString(), "A4");
  EXPECT_EQ(q.getColumn(3).getInt64(), 0);
  EXPECT_EQ(q.getColumn(4).getString(), "");
  EXPECT_EQ(q.getColumn(5).getString(), "Super E5");
  EXPECT_EQ(q.getColumn(6).getString(), "");
  EXPECT_EQ(q.getColumn(7).getInt64(), 0);
  // The creation time is the one column that has to survive the edit.
  EXPECT_EQ(q.getColumn(8).getString(), created);
}

TEST_F(VehicleRoutesTest, DeletionIsRefusedWhileFuelStopsUseTheVehicle) {
  blackbox::Client c = signedIn();
  const std::int64_t id = addVehicle(c, validForm());
  auto db = blackbox::OpenDatabase(*server_);
  // signedIn returns just the client, so the user's id is taken from the vehicle's row.
  const std::int64_t user = blackbox::QueryInt(db, "SELECT user_id FROM vehicles WHERE id = ?", id);
  // Written straight to the database, which keeps the test independent of the fuel stop form. The
  // row ties the vehicle to a fuel stop, and that is what blocks its deletion.
  SQLite::Statement insert(
      db,
      "INSERT INTO fuel_stops (user_id, vehicle_id, date, station_name, location, fuel_type, "
      "liters, price_per_l, total_price, currency) "
      "VALUES (?, ?, '2024-03-01 00:00:00+00:00', 'Aral', 'Main St', 'Diesel', 40, 1.8, 72, "
      "'EUR')");
  insert.bind(1, static_cast<std::int64_t>(user));
  insert.bind(2, static_cast<std::int64_t>(id));
  insert.exec();

  const std::string del = "/vehicles/delete/" + std::to_string(id);
  auto res = c.PostForm(del, {});
  EXPECT_EQ(res.status, 303);
  // The user gets a general text; the actual reason goes to the log.
  EXPECT_EQ(res.Header("Location"), "/vehicles?error=Failed+to+delete+vehicle");
  EXPECT_NE(
      server_->Log().find("Error deleting vehicle: cannot delete vehicle with existing fuel stops"),
      std::string::npos);
  EXPECT_EQ(blackbox::QueryInt(db, "SELECT COUNT(*) FROM vehicles WHERE id = ?", id), 1);

  // With the fuel stop gone the same request goes through, so it was the fuel stop that stood in
  // the way.
  db.exec("DELETE FROM fuel_stops WHERE vehicle_id = " + std::to_string(id));
  res = c.PostForm(del, {});
  EXPECT_EQ(res.status, 303);
  EXPECT_EQ(res.Header("Location"), "/vehicles?success=Vehicle+deleted+successfully");
  EXPECT_EQ(blackbox::QueryInt(db, "SELECT COUNT(*) FROM vehicles WHERE id = ?", id), 0);
  // The vehicle no longer exists, so a repeated deletion is answered with 404 and not with a
  // second success.
  EXPECT_EQ(c.PostForm(del, {}).status, 404);
}

TEST_F(VehicleRoutesTest, FailedStoresRedirectWithFixedTexts) {
  blackbox::Client c = signedIn();
  // Has to be added before the triggers exist, or this insert would be refused as well.
  const std::int64_t id = addVehicle(c, validForm());
  const std::string edit = "/vehicles/edit/" + std::to_string(id);
  auto db = blackbox::OpenDatabase(*server_);
  // Both triggers make SQLite itself refuse the write. The forms sent below are valid, so the
  // failure can't come from a rule.
  db.exec(
      "CREATE TRIGGER refuse_vehicle_insert BEFORE INSERT ON vehicles "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  db.exec(
      "CREATE TRIGGER refuse_vehicle_update BEFORE UPDATE ON vehicles "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  const auto added = c.PostForm("/vehicles/add", validForm());
  const auto updated = c.PostForm(edit, with(validForm(), "name", "Renamed"));
  // Both go before the first check, because the tests that follow add and edit vehicles in the
  // same database.
  db.exec("DROP TRIGGER refuse_vehicle_insert");
  db.exec("DROP TRIGGER refuse_vehicle_update");

  EXPECT_EQ(added.status, 303);
  // The target is cut to its outcome before comparing, as for the refused forms, so typed fields
  // in the redirect don't matter here.
  EXPECT_EQ(blackbox::OutcomeTarget(added.Header("Location")),
            "/vehicles/add?error=Failed+to+create+vehicle");
  EXPECT_EQ(updated.status, 303);
  EXPECT_EQ(blackbox::OutcomeTarget(updated.Header("Location")),
            edit + "?error=Failed+to+update+vehicle");
  EXPECT_NE(server_->Log().find("Error creating vehicle: "), std::string::npos);
  EXPECT_NE(server_->Log().find("Error updating vehicle: "), std::string::npos);
  EXPECT_EQ(blackbox::QueryText(db, "SELECT name FROM vehicles WHERE id = ?", id), "Golf");
}

TEST_F(VehicleRoutesTest, PagesNeedASession) {
  blackbox::Client anonymous(server_->Port());
  // Without a session every route leads to /login, even the one for editing vehicle 1, whether or
  // not such a vehicle exists: the session is checked before the id.
  for (const auto& res :
       {anonymous.Get("/vehicles"), anonymous.Get("/vehicles/add"),
        anonymous.PostForm("/vehicles/add", validForm()), anonymous.Get("/vehicles/edit/1"),
        anonymous.PostForm("/vehicles/delete/1", {})}) {
    EXPECT_EQ(res.status, 303);
    EXPECT_EQ(res.Header("Location"), "/login");
  }
  blackbox::Client c = signedIn();
  const auto add = c.Get("/vehicles/add");
  EXPECT_EQ(add.status, 200);
  EXPECT_EQ(add.Header("Content-Type"), "text/html");
  EXPECT_NE(add.body.find("<form method=\"post\" action=\"/vehicles/add\">"), std::string::npos);
  // Asked with a valid session, so the 405 is about the method: a plain link can't delete a
  // vehicle, it takes a post.
  EXPECT_EQ(c.Get("/vehicles/delete/1").status, 405);
}

TEST_F(VehicleRoutesTest, UnparsableFormIsABadRequest) {
  blackbox::Client c = signedIn();
  // The edit route needs a vehicle that this user owns, or a 404 could answer in place of the 400.
  const std::int64_t id = addVehicle(c, validForm());
  const std::vector<std::pair<std::string, std::string>> form = {
      {"Content-Type", "application/x-www-form-urlencoded"}};
  for (const std::string& target :
       {std::string("/vehicles/add"), "/vehicles/edit/" + std::to_string(id)}) {
    // PostForm would encode the percent sign, so the broken escape "%zz" has to be sent as a raw
    // body.
    const auto res = c.Send("POST", target, form, "name=%zz");
    EXPECT_EQ(res.status, 400) << target;
    EXPECT_EQ(res.body, "Bad request\n");
  }
  EXPECT_NE(server_->Log().find("Error parsing form: "), std::string::npos);
}

}  // namespace
