// The data management of the settings page over real HTTP: CSV and JSON
// exports, the CSV import with its all-or-nothing store, clearing all data,
// and the preferences form that changes nothing.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/common/text.h"
#include "tests/blackbox/blackbox.h"
#include "tests/blackbox/database_file.h"

namespace {

using Form = std::vector<std::pair<std::string, std::string>>;
using json = nlohmann::json;

// The twelve columns in export order, ended by CRLF. Tests build import files by appending rows to
// it, so a changed column has to be changed in those rows as well.
constexpr const char* kHeader =
    "date,vehicle,station_name,location,fuel_type,liters,price_per_liter,total_price,currency,"
    "odometer,trip_length,notes\r\n";

// Tests share one server and database and stay apart through newUser, which makes a fresh account
// per call. Requests go over HTTP, while ids and row counts are read straight from the database
// file, so a stored row is seen even if no page shows it.
class DataRoutesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<blackbox::Server>(blackbox::Server::Start());
  }
  static void TearDownTestSuite() { server_.reset(); }

  // A client signed in as a new user; `name` receives the user name.
  static blackbox::Client newUser(std::string* name = nullptr) {
    // The counter lives as long as the process, so the names data1, data2 and so on do not repeat
    // within a run.
    static std::atomic<int> counter{0};
    const std::string user = "data" + std::to_string(++counter);
    blackbox::Client c(server_->Port());
    EXPECT_TRUE(blackbox::RegisterAndSignIn(c, user, user + "@example.com", "password1"));
    if (name) *name = user;
    return c;
  }

  // Finds the account by name, so it has to be called before a test deletes that user.
  static std::int64_t userID(const std::string& name) {
    auto db = blackbox::OpenDatabase(*server_);
    return blackbox::QueryInt(db, "SELECT id FROM users WHERE username = ?", name);
  }

  // A table name cannot be a bound parameter and is joined into the text; callers pass literals.
  // The user id is bound.
  static std::int64_t count(const std::string& table, std::int64_t user) {
    auto db = blackbox::OpenDatabase(*server_);
    return blackbox::QueryInt(db, "SELECT count(*) FROM " + table + " WHERE user_id = ?", user);
  }

  // Adds a vehicle through its form; its id.
  static std::string addVehicle(blackbox::Client& c, const std::string& user,
                                const std::string& name) {
    const auto res = c.PostForm("/vehicles/add", {{"name", name},
                                                  {"make", "Volkswagen"},
                                                  {"model", "Golf"},
                                                  {"fuel_type", "Diesel"},
                                                  {"is_active", "on"}});
    EXPECT_EQ(res.status, 303);
    // The id is looked up by user and name, so a test has to give one user's vehicles different
    // names.
    auto db = blackbox::OpenDatabase(*server_);
    return std::to_string(blackbox::QueryInt(
        db, "SELECT id FROM vehicles WHERE user_id = ? AND name = ?", userID(user), name));
  }

  // The fixed values fit together, 40.25 * 1.789 = 72.007, rounded to 72.01, and they come back
  // literally in the expected CSV rows. Change them in both places.
  static void addStop(blackbox::Client& c, const std::string& vehicle, const std::string& date,
                      const std::string& notes = "", const std::string& station = "Aral") {
    const Form form = {{"date", date},
                       {"vehicle_id", vehicle},
                       {"station_name", station},
                       {"location", "Main St"},
                       {"fuel_type", "Diesel"},
                       {"amount", "40.25"},
                       {"price_per_liter", "1.789"},
                       {"total_cost", "72.01"},
                       {"currency", "EUR"},
                       {"odometer", "1000"},
                       {"trip_length", "500"},
                       {"notes", notes}};
    const auto res = c.PostForm("/add", form);
    EXPECT_EQ(res.Header("Location"), "/dashboard?success=Fuel+stop+added+successfully");
  }

  // Posts `file` as the settings page's import form does; the redirect target.
  static std::string upload(blackbox::Client& c, const std::string& file,
                            const std::string& field = "csv_file") {
    // Builds the multipart body by hand. The line break before the closing boundary belongs to the
    // boundary and not to the file, so the server receives `file` byte for byte. The content must
    // not contain the boundary line itself.
    const std::string body = "--b0undary\r\nContent-Disposition: form-data; name=\"" + field +
                             "\"; filename=\"pumpwise.csv\"\r\nContent-Type: text/csv\r\n\r\n" +
                             file + "\r\n--b0undary--\r\n";
    const auto res = c.Send("POST", "/import/csv",
                            {{"Content-Type", "multipart/form-data; boundary=b0undary"}}, body);
    // Accepted and refused imports both answer 303; the returned target is what tells them apart.
    EXPECT_EQ(res.status, 303);
    return res.Header("Location");
  }

  // Escapes `text` for the query, so the expected messages can be written as plain sentences.
  static std::string settings(const std::string& key, const std::string& text) {
    return "/settings?" + key + "=" + common::QueryEscape(text);
  }

  static std::unique_ptr<blackbox::Server> server_;
};

std::unique_ptr<blackbox::Server> DataRoutesTest::server_;

TEST_F(DataRoutesTest, ExportsAreNamedAttachmentsOfTheUsersStopsNewestFirst) {
  std::string name;
  auto c = newUser(&name);
  const std::string golf = addVehicle(c, name, "Golf");
  // The older stop is added first, so the newest-first order below cannot come from the order of
  // insertion.
  addStop(c, golf, "2024-01-05", "older");
  addStop(c, golf, "2024-02-05", "newer");
  auto other = newUser();  // another user's stops stay out
  const auto csv = c.Get("/export/csv");
  ASSERT_EQ(csv.status, 200);
  EXPECT_EQ(csv.Header("Content-Type"), "text/csv; charset=utf-8");
  // The file name carries a date that changes from day to day, so its shape is matched instead of
  // a fixed value.
  EXPECT_TRUE(
      std::regex_match(csv.Header("Content-Disposition"),
                       std::regex("attachment; filename=\"pumpwise-\\d{4}-\\d{2}-\\d{2}\\.csv\"")))
      << csv.Header("Content-Disposition");
  EXPECT_EQ(csv.body,
            std::string(kHeader) +
                "2024-02-05,Golf,Aral,Main St,Diesel,40.25,1.789,72.01,EUR,1000,500,newer\r\n"
                "2024-01-05,Golf,Aral,Main St,Diesel,40.25,1.789,72.01,EUR,1000,500,older\r\n");

  const auto res = c.Get("/export/json");
  ASSERT_EQ(res.status, 200);
  EXPECT_EQ(res.Header("Content-Type"), "application/json");
  EXPECT_TRUE(std::regex_match(
      res.Header("Content-Disposition"),
      std::regex("attachment; filename=\"pumpwise-\\d{4}-\\d{2}-\\d{2}\\.json\"")));
  json data = json::parse(res.body);
  // The sizes are asserted before elements are read by index.
  ASSERT_EQ(data["vehicles"].size(), 1u);
  EXPECT_EQ(data["vehicles"][0]["name"], "Golf");
  EXPECT_EQ(data["vehicles"][0]["make"], "Volkswagen");
  ASSERT_EQ(data["fuel_stops"].size(), 2u);
  // JSON gives the date as a full UTC time where the CSV has the day alone.
  EXPECT_EQ(data["fuel_stops"][0]["date"], "2024-02-05T00:00:00Z");
  EXPECT_EQ(data["fuel_stops"][0]["vehicle"]["name"], "Golf");
  EXPECT_EQ(data["fuel_stops"][1]["notes"], "older");
  // The same price is price_per_liter in the CSV header and price_per_l in the JSON.
  EXPECT_EQ(data["fuel_stops"][1]["price_per_l"], 1.789);
}

// Lists without entries are written as [] and not as null. Importing a file with just the header
// is a success with a count of zero, not an error.
TEST_F(DataRoutesTest, EmptyAccountExportsOnlyTheHeaderAndEmptyLists) {
  auto c = newUser();
  EXPECT_EQ(c.Get("/export/csv").body, kHeader);
  EXPECT_EQ(c.Get("/export/json").body, "{\"vehicles\":[],\"fuel_stops\":[]}\n");
  EXPECT_EQ(upload(c, kHeader), "/settings?success=Imported+0+fuel+stops");
}

TEST_F(DataRoutesTest, ExportsNeedASession) {
  blackbox::Client anonymous(server_->Port());
  for (const char* path : {"/export/csv", "/export/json"}) {
    const auto res = anonymous.Get(path);
    EXPECT_EQ(res.status, 303) << path;
    EXPECT_EQ(res.Header("Location"), "/login") << path;
  }
}

// A cell starting with =, +, -, @ or a tab is exported with an apostrophe in front, so that a
// spreadsheet takes it as text, and the import removes it again. A note that already reads '=x
// gets a second apostrophe, otherwise the import would strip the user's own. 'quoted' needs none
// and stays as it is.
TEST_F(DataRoutesTest, FormulaCellsQuotesAndLineBreaksComeBackAsTheyWere) {
  std::string name;
  auto c = newUser(&name);
  const std::string golf = addVehicle(c, name, "Golf");
  const std::vector<std::string> notes = {"=1+1",         "+49 30",   "-5 km",
                                          "@home",        "\ttab",    "say \"hi\", then",
                                          "two\r\nlines", "'quoted'", "'=x"};
  for (std::size_t i = 0; i < notes.size(); ++i) {
    // The nine notes fall on the days 10 to 18, one stop a day, which keeps the export order
    // fixed. The first stop also has a formula as its station name.
    addStop(c, golf, "2024-01-" + std::to_string(10 + i), notes[i],
            i == 0 ? "=HYPERLINK(1)" : "Aral");
  }
  const std::string exported = c.Get("/export/csv").body;
  // Each pattern includes the comma before the cell and the separator after it, so the match
  // covers the whole cell.
  for (const char* guarded :
       {",'=1+1\r\n", ",'+49 30\r\n", ",'-5 km\r\n", ",'@home\r\n", ",'\ttab\r\n",
        ",\"say \"\"hi\"\", then\"\r\n", ",\"two\r\nlines\"\r\n", ",'quoted'\r\n", ",''=x\r\n",
        ",'=HYPERLINK(1),"}) {
    EXPECT_NE(exported.find(guarded), std::string::npos) << guarded << "\n" << exported;
  }
  // Clearing removes the vehicle too, so the import has to create it again from its name for the
  // exports to match.
  ASSERT_EQ(c.PostForm("/settings/clear-data", {}).Header("Location"),
            "/settings?success=All+data+cleared");
  EXPECT_EQ(upload(c, exported), "/settings?success=Imported+9+fuel+stops");
  EXPECT_EQ(c.Get("/export/csv").body, exported);
  auto db = blackbox::OpenDatabase(*server_);
  // Checks the stored text itself. The note with the line break is index 6, dated 10 + 6 = 16, and
  // LIKE is needed because the stored date has a time after the day.
  EXPECT_EQ(blackbox::QueryText(
                db, "SELECT notes FROM fuel_stops WHERE user_id = ? AND date LIKE '2024-01-16%'",
                userID(name)),
            "two\r\nlines");
}

TEST_F(DataRoutesTest, ExportImportedIntoAFreshAccountGivesTheSameStopsAndFigures) {
  std::string name;
  auto a = newUser(&name);
  const std::string golf = addVehicle(a, name, "Golf");
  const std::string polo = addVehicle(a, name, "Polo");
  addStop(a, golf, "2024-03-01", "first");
  addStop(a, polo, "2024-03-08");
  addStop(a, golf, "2024-03-15", "third");
  const std::string exported = a.Get("/export/csv").body;

  std::string freshName;
  auto b = newUser(&freshName);
  EXPECT_EQ(upload(b, exported), "/settings?success=Imported+3+fuel+stops");
  EXPECT_EQ(b.Get("/export/csv").body, exported);
  // The fresh account had no vehicles. Three rows with two different names must create two, not
  // one per row.
  EXPECT_EQ(count("vehicles", userID(freshName)), 2);
  json statsA = json::parse(a.Get("/api/stats").body)["basic"];
  json statsB = json::parse(b.Get("/api/stats").body)["basic"];
  for (const char* key :
       {"total_stops", "total_liters", "total_spent", "average_price", "average_consumption"}) {
    // The figures are compared between the accounts rather than with fixed numbers, so the test
    // does not depend on how they are calculated.
    EXPECT_EQ(statsA[key], statsB[key]) << key;
  }
  // A second import matches the vehicles by name instead of adding more.
  EXPECT_EQ(upload(b, exported), "/settings?success=Imported+3+fuel+stops");
  EXPECT_EQ(count("vehicles", userID(freshName)), 2);
  // Stops are not matched against existing ones, so the second import adds its three again: 3 + 3
  // = 6.
  EXPECT_EQ(count("fuel_stops", userID(freshName)), 6);
}

// Whatever the JSON API can store exports and imports back unchanged: a
// currency outside the table, a trip past the form's 2000 km, a consumption
// the form would doubt, blanks around the station and location, notes and
// texts at their bounds.
TEST_F(DataRoutesTest, StopsStoredThroughTheAPIImportBack) {
  std::string name;
  auto a = newUser(&name);
  // 255 characters is the longest vehicle name the import takes; 256 is refused in
  // RefusedFilesStoreNothingAndNameTheRowAndRule.
  const std::string golf = addVehicle(a, name, std::string(255, 'G'));
  addStop(a, golf, "2024-03-01", std::string(10000, 'n'));
  // Takes the body by value because it fills in the rest. value() returns its default when the key
  // is absent, so a case can set its own fuel type or liters, while the prices are the same for
  // every post.
  const auto post = [&](json body) {
    body["vehicle_id"] = std::stoll(golf);
    body["fuel_type"] = body.value("fuel_type", "Diesel");
    body["liters"] = body.value("liters", 40.0);
    body["price_per_l"] = 1.5;
    body["total_price"] = 60;
    const auto res =
        a.Send("POST", "/api/fuel-stops", {{"Content-Type", "application/json"}}, body.dump());
    EXPECT_EQ(res.status, 201) << body.dump().substr(0, 200) << "\n" << res.body;
  };
  post({{"date", "2024-03-02"}, {"station_name", "Shell"}, {"currency", "XQZ"}});
  post({{"date", "2024-03-03"}, {"station_name", "Esso"}, {"trip_length", 5000}});
  post({{"date", "2024-03-04"}, {"station_name", "Total"}, {"trip_length", 10}});
  post({{"date", "2024-03-05"}, {"station_name", "  "}, {"location", " Main St "}});
  // Each text is as long as its column allows, and 5e-324 is the smallest positive double. Written
  // with too few digits it would read back as 0 and be refused as an amount.
  post({{"date", "2024-03-06"},
        {"station_name", std::string(255, 's')},
        {"location", std::string(255, 'l')},
        {"fuel_type", std::string(255, 'f')},
        {"currency", std::string(255, 'c')},
        {"notes", std::string(500, 'n')},
        {"liters", 5e-324}});
  const std::string exported = a.Get("/export/csv").body;
  // One stop from the form and five from the API, plus the header, make 7 lines. Counting line
  // ends works because none of these texts contains a line break.
  ASSERT_EQ(std::count(exported.begin(), exported.end(), '\n'), 7) << exported.substr(0, 300);

  std::string freshName;
  auto b = newUser(&freshName);
  EXPECT_EQ(upload(b, exported), "/settings?success=Imported+6+fuel+stops");
  EXPECT_EQ(b.Get("/export/csv").body, exported);
  const json listA = json::parse(a.Get("/api/fuel-stops").body)["data"];
  const json listB = json::parse(b.Get("/api/fuel-stops").body)["data"];
  ASSERT_EQ(listA.size(), listB.size());
  // The lists are compared by position, which also checks the order. Ids are left out, as the two
  // accounts have different ones.
  for (std::size_t i = 0; i < listA.size(); ++i) {
    for (const char* key :
         {"date", "station_name", "location", "fuel_type", "liters", "price_per_l", "total_price",
          "currency", "odometer", "trip_length", "notes"}) {
      EXPECT_EQ(listA[i][key], listB[i][key]) << i << " " << key;
    }
  }
}

TEST_F(DataRoutesTest, RefusedFilesStoreNothingAndNameTheRowAndRule) {
  std::string name;
  auto c = newUser(&name);
  const std::string good = "2024-01-01,New car,Aral,Main St,Diesel,40,1.5,60,EUR,100,0,ok\r\n";
  // The limit counts the file, not the multipart body around it.
  const std::string tooBig((10u << 20) + 1, 'x');
  const std::string opened = std::string(kHeader) + good + "\"";
  // Exactly 10 MiB, filled up inside a quoted field that is never closed. The file therefore
  // passes the size limit and has to fail in the parser, which shows that the limit itself is
  // still accepted.
  const std::string justFits = opened + std::string((10u << 20) - opened.size(), 'x');
  // Rows are counted with the header as row 1, so the first stop is row 2. In the first case
  // substr(0, 39) keeps the good row up to the comma after Diesel, and the 0 that follows becomes
  // the amount. Several cases sit just past a bound, such as 256 characters, 10001 characters or
  // 100000.5 km. The 9 MiB station name fits the file limit, so the rule for the field has to
  // catch it.
  const struct {
    std::string file;
    std::string error;
  } cases[] = {
      {std::string(kHeader) + good + good.substr(0, 39) + "0,1.5,60,EUR,100,0,bad\r\n" + good,
       "Row 3: Amount must be greater than 0"},
      {std::string(kHeader) + good + "2024-02-30,Car,S,L,D,40,1.5,60,EUR,0,0,\r\n",
       "Row 3: Invalid date format"},
      {std::string(kHeader) + ",Car,S,L,D,40,1.5,60,EUR,0,0,\r\n", "Row 2: Date is required"},
      {std::string(kHeader) + "2024-01-01,,S,L,D,40,1.5,60,EUR,0,0,\r\n",
       "Row 2: Vehicle is required"},
      {std::string(kHeader) + "2024-01-01,Car," + std::string(9 << 20, 's') +
           ",L,D,40,1.5,60,EUR,0,0,\r\n",
       "Row 2: Station name cannot be longer than 255 characters"},
      {std::string(kHeader) + good + "2024-01-01," + std::string(256, 'v') +
           ",S,L,D,40,1.5,60,EUR,0,0,\r\n",
       "Row 3: Vehicle name cannot be longer than 255 characters"},
      {std::string(kHeader) + "2024-01-01,Car,S,L,D,40,1.5,60," + std::string(256, 'c') +
           ",0,0,\r\n",
       "Row 2: Currency cannot be longer than 255 characters"},
      {std::string(kHeader) + "2024-01-01,Car,S,L,D,40,1.5,60,EUR,0,0," + std::string(10001, 'n') +
           "\r\n",
       "Row 2: Notes cannot be longer than 10000 characters"},
      {std::string(kHeader) + "2024-01-01,Car,S,L,D,40,1.5,60,EUR,0,100000.5,\r\n",
       "Row 2: Trip length cannot exceed 100000"},
      {std::string(kHeader) + good + "2024-01-01,Car\r\n",
       "Row 3: 2 fields where the header has 12"},
      {std::string(kHeader) + good + "\"open,x\r\n",
       "Row 3: quoted field without its closing quote"},
      {"date,vehicle,notes\r\n" + good, "Row 1: column station_name is missing"},
      {"", "The file is empty"},
      {tooBig, "The file is larger than 10 MiB and was not imported"},
      {justFits, "Row 3: quoted field without its closing quote"},
  };
  // The cases share one account, which lets the counts at the end speak for all of them together.
  for (const auto& c2 : cases) {
    EXPECT_EQ(upload(c, c2.file), settings("error", c2.error)) << c2.error;
  }
  // The file is valid, but it arrives under a field name that the import does not read.
  EXPECT_EQ(upload(c, kHeader + good, "other_field"),
            settings("error", "Choose a CSV file to import"));
  // The settings form without its multipart encoding sends only the file's name.
  const auto plain = c.PostForm("/import/csv", {{"csv_file", "pumpwise.csv"}});
  EXPECT_EQ(plain.Header("Location"),
            settings("error", "The upload could not be read; choose a CSV file and try again"));
  // Several refused files have a good row before the bad one. Neither that stop nor the vehicle it
  // names may remain.
  EXPECT_EQ(count("fuel_stops", userID(name)), 0);
  EXPECT_EQ(count("vehicles", userID(name)), 0);
}

// The second user has the same kind of data, so a delete that forgot the user condition would show
// in the last two counts.
TEST_F(DataRoutesTest, ClearingDeletesStopsAndVehiclesButKeepsAccountAndSession) {
  std::string name, otherName;
  auto c = newUser(&name);
  auto other = newUser(&otherName);
  addStop(c, addVehicle(c, name, "Golf"), "2024-01-01");
  addStop(other, addVehicle(other, otherName, "Polo"), "2024-01-01");
  const auto res = c.PostForm("/settings/clear-data", {});
  EXPECT_EQ(res.status, 303);
  EXPECT_EQ(res.Header("Location"), "/settings?success=All+data+cleared");
  EXPECT_EQ(count("fuel_stops", userID(name)), 0);
  EXPECT_EQ(count("vehicles", userID(name)), 0);
  // A 200 instead of the redirect to the login page shows that account and session survived.
  EXPECT_EQ(c.Get("/dashboard").status, 200);
  EXPECT_EQ(count("fuel_stops", userID(otherName)), 1);
  EXPECT_EQ(count("vehicles", userID(otherName)), 1);
}

// The answer is a redirect like that of a successful form, so the error text in its target is what
// tells the user that nothing was saved.
TEST_F(DataRoutesTest, PreferencesCannotBeChangedYet) {
  auto c = newUser();
  const auto res = c.PostForm("/settings/preferences", {{"distance_unit", "mi"}});
  EXPECT_EQ(res.status, 303);
  EXPECT_EQ(res.Header("Location"), "/settings?error=Preferences+cannot+be+changed+yet");
}

TEST_F(DataRoutesTest, AVanishedAccountIsSignedOutAndNothingIsStored) {
  const std::string file = std::string(kHeader) + "2024-01-01,Car,S,L,D,40,1.5,60,EUR,0,0,\r\n";
  for (const std::string path : {"/import/csv", "/settings/clear-data", "/settings/preferences",
                                 "/export/csv", "/export/json"}) {
    std::string name;
    auto c = newUser(&name);
    // Read before the delete, because the name can no longer be looked up afterwards. The counts
    // at the end of the loop use this id to find rows left without an owner.
    const std::int64_t id = userID(name);
    {
      auto db = blackbox::OpenDatabase(*server_);
      db.exec("DELETE FROM users WHERE id = " + std::to_string(id));
    }
    // Reaches each route the way the settings page does: a multipart upload for the import, GET
    // for the exports and a form post for the others.
    const std::string target = path == "/import/csv" ? upload(c, file)
                               : path.starts_with("/export")
                                   ? c.Get(path).Header("Location")
                                   : c.PostForm(path, {}).Header("Location");
    EXPECT_EQ(target, "/login") << path;
    // A second request is redirected as well, so the session was ended and not merely refused
    // once.
    EXPECT_EQ(c.Get("/dashboard").Header("Location"), "/login") << path << ": session ended";
    EXPECT_EQ(count("fuel_stops", id), 0) << path;
    EXPECT_EQ(count("vehicles", id), 0) << path;
  }
}

TEST_F(DataRoutesTest, ALongExportIsStreamedWhole) {
  std::string name;
  auto c = newUser(&name);
  const std::string golf = addVehicle(c, name, "Golf");
  addStop(c, golf, "2024-01-01", "seed");
  constexpr int kStops = 3000;  // well past one chunk and one page
  {
    auto db = blackbox::OpenDatabase(*server_);
    // Copies carry the note 'copy' while the query selects 'seed', so each run adds exactly one
    // row. Without that difference the table would double every time.
    const std::string copy =
        "INSERT INTO fuel_stops (user_id, vehicle_id, date, station_name, location, fuel_type, "
        "liters, price_per_l, total_price, currency, odometer, trip_length, notes, created_at, "
        "updated_at) SELECT user_id, vehicle_id, date, station_name, location, fuel_type, liters, "
        "price_per_l, total_price, currency, odometer, trip_length, 'copy', created_at, updated_at "
        "FROM fuel_stops WHERE user_id = ? AND notes = 'seed'";
    // One transaction for the whole loop avoids a commit per row. It is rolled back if an
    // exception leaves the block before commit().
    SQLite::Transaction tx(db);
    // Starts at 1 because the seed stop is already there: 1 + 2999 copies = 3000.
    for (int i = 1; i < kStops; ++i) {
      SQLite::Statement q(db, copy);
      q.bind(1, userID(name));
      q.exec();
    }
    tx.commit();
  }
  const auto csv = c.Get("/export/csv");
  EXPECT_EQ(csv.Header("Transfer-Encoding"), "chunked");
  std::size_t lines = 0;
  // Steps over the two characters of each line end. The notes contain no line breaks, so line ends
  // equal rows: 3000 stops and the header make 3001.
  for (std::size_t at = csv.body.find("\r\n"); at != std::string::npos;
       at = csv.body.find("\r\n", at + 2)) {
    ++lines;
  }
  EXPECT_EQ(lines, std::size_t(kStops) + 1);
  // A stream that stopped early would not parse as JSON, so this checks the end of the export as
  // well as the count.
  json data = json::parse(c.Get("/export/json").body);
  EXPECT_EQ(data["fuel_stops"].size(), std::size_t(kStops));
}

}  // namespace
