// The fuel-stop form handlers over real HTTP: the rules in their order, the
// number readers, the vehicle check, trimming, edit and delete. Stored rows
// are read back from the server's database file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/common/text.h"
#include "tests/blackbox/blackbox.h"
#include "tests/blackbox/database_file.h"

namespace {

using Form = std::vector<std::pair<std::string, std::string>>;
using ::testing::HasSubstr;

// One server serves the whole suite, while each test gets a new user with one vehicle. The
// database is shared, so Rows() without a condition also returns stops of earlier tests; a test
// that counts must compare with an earlier count or filter by its own vehicle or stop.
class FuelStopFormsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<blackbox::Server>(blackbox::Server::Start());
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    // Static, so that the names stay unique across the tests; a second registration under the same
    // name would meet the user already in the shared database.
    static int counter = 0;
    const std::string name = "stopper" + std::to_string(++counter);
    client_ = std::make_unique<blackbox::Client>(server_->Port());
    ASSERT_TRUE(blackbox::RegisterAndSignIn(*client_, name, name + "@example.com", "password1"));
    vehicle_ = AddVehicle(*client_, "Golf");
    ASSERT_FALSE(vehicle_.empty());
  }

  // Adds a vehicle through its form; returns its id as the add page offers it.
  static std::string AddVehicle(blackbox::Client& c, const std::string& name) {
    const auto res = c.PostForm("/vehicles/add", {{"name", name},
                                                  {"make", "Volkswagen"},
                                                  {"model", "Golf"},
                                                  {"year", "2020"},
                                                  {"fuel_type", "Diesel"},
                                                  {"is_active", "on"}});
    EXPECT_EQ(res.status, 303);
    const std::string page = c.Get("/add").body;
    // The brackets on both sides make the match exact: "Golf" is not found in an option named
    // "Golf 2".
    const std::string marker = ">" + name + "</option>";
    const auto at = page.find(marker);
    if (at == std::string::npos) return "";
    // Searches backwards from the label for the start of its option; 15 is the length of that
    // start, after which the id runs to the next quote. For `<option value="12">Second</option>`
    // this gives "12".
    const auto start = page.rfind("<option value=\"", at) + 15;
    return page.substr(start, page.find('"', start) - start);
  }

  // A form that breaks no rule: 40 litres at 1.5 make 60, and over 500 km they are 8 L/100km. A
  // test changes the fields it is about, so a refusal can be traced to them.
  Form ValidForm() const {
    return {{"date", "2024-02-05"},     {"vehicle_id", vehicle_}, {"station_name", "Aral"},
            {"location", "Main St"},    {"fuel_type", "Diesel"},  {"amount", "40"},
            {"price_per_liter", "1.5"}, {"total_cost", "60"},     {"currency", "EUR"},
            {"odometer", "1000"},       {"trip_length", "500"},   {"notes", "first"}};
  }

  // Works on a copy and keeps the order of the fields. Only keys that the form already has are
  // changed; one that it lacks, or a misspelt one, is ignored without a word.
  static Form With(Form form, const std::map<std::string, std::string>& changes) {
    for (auto& [key, value] : form) {
      if (auto it = changes.find(key); it != changes.end()) value = it->second;
    }
    return form;
  }

  // Where a post of `form` to `path` was sent, without the fields a refusal
  // carries back.
  std::string PostTarget(const std::string& path, const Form& form) {
    // Accepted and refused posts are both answered with 303, so the outcome lies in the returned
    // target, which callers compare as a whole.
    const auto res = client_->PostForm(path, form);
    EXPECT_EQ(res.status, 303) << path << ": " << res.body;
    return blackbox::OutcomeTarget(res.Header("Location"));
  }

  // The target expected for a refusal, with the rule's text encoded for a query string.
  static std::string Refused(const std::string& path, const std::string& rule) {
    return path + "?error=" + common::QueryEscape(rule);
  }

  // The stored rows of the database file, newest id last, as text by column.
  static std::vector<std::map<std::string, std::string>> Rows(const std::string& where = "1") {
    // A fresh read-only connection for each call, so the rows are those the server has committed
    // by then. The condition is pasted into the SQL, and the default "1" holds for every row.
    SQLite::Database db(server_->Dir() + "/fuel_stops.db", SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT * FROM fuel_stops WHERE " + where + " ORDER BY id");
    std::vector<std::map<std::string, std::string>> rows;
    while (q.executeStep()) {
      std::map<std::string, std::string> row;
      // Takes whatever columns the table has, so a new one turns up in the map by itself. NULL
      // becomes the text "NULL", which keeps it apart from an empty string.
      for (int i = 0; i < q.getColumnCount(); ++i) {
        row[q.getColumnName(i)] = q.getColumn(i).isNull() ? "NULL" : q.getColumn(i).getString();
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // Adds `form` and returns the stored row.
  std::map<std::string, std::string> AddAndRead(const Form& form) {
    // The last row is the one with the highest id and thus the new stop, as long as nothing else
    // is adding stops at the same time. If the post was refused, the check fails and the row
    // returned is an older one, or an empty map when there is none.
    const std::string target = PostTarget("/add", form);
    EXPECT_EQ(target, "/dashboard?success=Fuel+stop+added+successfully");
    const auto rows = Rows();
    return rows.empty() ? std::map<std::string, std::string>{} : rows.back();
  }

  static std::unique_ptr<blackbox::Server> server_;
  std::unique_ptr<blackbox::Client> client_;
  std::string vehicle_;
};

std::unique_ptr<blackbox::Server> FuelStopFormsTest::server_;

// A stored number column (SQLite may keep a whole float as an integer).
double Num(const std::map<std::string, std::string>& row, const std::string& column) {
  // Compares as a number because 40.0 may come back as "40" or "40.0". A missing column or a NULL
  // throws and fails the test.
  return std::stod(row.at(column));
}

// The labelled cells of the first table row of `page` as their text, tags
// taken for spaces and runs of space squeezed.
std::map<std::string, std::string> FirstTableRow(const std::string& page) {
  // Walks through the cells up to the end of the first row after `<tbody>`. On a page without a
  // table the searches run off the end and the map stays empty.
  const std::string open = "<td data-label=\"";
  std::map<std::string, std::string> cells;
  std::size_t at = page.find("<tbody>");
  const std::size_t end = page.find("</tr>", at);
  // find gives npos when there are no more cells, the largest value there is, so the comparison
  // ends the loop in that case too.
  while ((at = page.find(open, at)) < end) {
    const std::size_t label = at + open.size();
    // Held to the page's length in case the cell is not closed.
    const std::size_t close = std::min(page.find("</td>", label), page.size());
    std::string text;
    bool inTag = true;  // still inside the <td ...> tag
    for (std::size_t i = label; i < close; ++i) {
      const char ch = page[i];
      if (ch == '<') inTag = true;
      // The order of these steps makes both angle brackets part of the gap: "<" sets the flag
      // before the test and ">" clears it after. The content `<b>38.93</b> EUR` becomes "38.93
      // EUR": the closing tag gives one space, and the real space after it adds no second.
      const bool gap = inTag || std::isspace(static_cast<unsigned char>(ch));
      if (ch == '>') inTag = false;
      if (!gap) {
        text += ch;
      } else if (!text.empty() && text.back() != ' ') {
        text += ' ';
      }
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    cells[page.substr(label, page.find('"', label) - label)] = text;
    at = close;
  }
  return cells;
}

TEST_F(FuelStopFormsTest, AddStoresTheStopAndRedirectsToTheDashboard) {
  const auto row = AddAndRead(ValidForm());
  EXPECT_EQ(row.at("vehicle_id"), vehicle_);
  // Only the day is compared, as the stored value may go on with a time.
  EXPECT_THAT(row.at("date"), ::testing::StartsWith("2024-02-05"));
  EXPECT_EQ(row.at("station_name"), "Aral");
  EXPECT_EQ(row.at("location"), "Main St");
  EXPECT_DOUBLE_EQ(Num(row, "liters"), 40.0);
  EXPECT_DOUBLE_EQ(Num(row, "price_per_l"), 1.5);
  EXPECT_DOUBLE_EQ(Num(row, "total_price"), 60.0);
  EXPECT_EQ(row.at("currency"), "EUR");
  EXPECT_EQ(row.at("odometer"), "1000");
  EXPECT_DOUBLE_EQ(Num(row, "trip_length"), 500.0);
  EXPECT_EQ(row.at("notes"), "first");
}

TEST_F(FuelStopFormsTest, FormPagesRender) {
  const auto add = client_->Get("/add");
  EXPECT_EQ(add.status, 200);
  EXPECT_EQ(add.Header("Content-Type"), "text/html");
  EXPECT_THAT(add.body, HasSubstr("<title>Add Fuel Stop - PumpWise</title>"));
  const auto added = AddAndRead(ValidForm());
  ASSERT_FALSE(added.empty());
  const std::string id = added.at("id");
  const auto edit = client_->Get("/edit/" + id);
  EXPECT_EQ(edit.status, 200);
  // The edit form must show the date in the form that a date input takes, and have the stop's own
  // vehicle selected.
  EXPECT_THAT(edit.body, HasSubstr("name=\"date\" id=\"date\" value=\"2024-02-05\""));
  EXPECT_THAT(edit.body, HasSubstr("<option value=\"" + vehicle_ + "\" selected>"));
}

// Every rule broken at once; fixing the reported field each time must bring
// the next rule, so the rules are checked exactly in this order.
TEST_F(FuelStopFormsTest, RulesAreCheckedInOrder) {
  struct Step {
    std::string rule;
    std::map<std::string, std::string> fix;
  };
  // Most fixes satisfy the reported rule with a value that breaks a later one. "2024-2-5" is a
  // date but badly formed, and 2000.01 is not negative but too long. 40 litres over 50 km give
  // 80.0 L/100km; 1 litre over 200 km gives 0.5. The last fix sets the trip to 0, which turns the
  // consumption check off.
  const std::vector<Step> steps = {
      {"Date is required", {{"date", "2024-2-5"}}},
      {"Invalid date format", {{"date", "2024-02-05"}}},
      {"Vehicle is required", {{"vehicle_id", vehicle_}}},
      {"Station name or location is required", {{"location", "Main St"}}},
      {"Fuel type is required", {{"fuel_type", " "}}},
      {"Amount must be greater than 0", {{"amount", "40"}}},
      {"Price per liter must be greater than 0", {{"price_per_liter", "1.5"}}},
      {"Total price must be greater than 0", {{"total_cost", "60"}}},
      {"Invalid currency", {{"currency", "eur"}}},
      {"Odometer reading cannot be negative", {{"odometer", "0"}}},
      {"Trip length cannot be negative", {{"trip_length", "2000.01"}}},
      {"Trip length cannot exceed 2000 km", {{"trip_length", "50"}}},
      {"Fuel consumption 80.0 L/100km seems unrealistic. Please check trip length and amount",
       {{"trip_length", "5000"}, {"amount", "1"}}},  // 5000 km is too far again
      {"Trip length cannot exceed 2000 km", {{"trip_length", "200"}}},
      {"Fuel consumption 0.5 L/100km seems too low. Please check trip length and amount",
       {{"trip_length", "0"}}},
  };
  // The station name is blanks only and must count as missing, like the empty location.
  Form form = With(ValidForm(), {{"date", ""},
                                 {"vehicle_id", ""},
                                 {"station_name", "   "},
                                 {"location", ""},
                                 {"fuel_type", ""},
                                 {"amount", "0"},
                                 {"price_per_liter", "0"},
                                 {"total_cost", "-1"},
                                 {"currency", "XXX"},
                                 {"odometer", "-1"},
                                 {"trip_length", "-1"}});
  for (const Step& step : steps) {
    // The form is posted before its fix is applied, so each step sees the fields as the steps
    // before it left them.
    EXPECT_EQ(PostTarget("/add", form), Refused("/add", step.rule)) << step.rule;
    form = With(form, step.fix);
  }
  EXPECT_EQ(PostTarget("/add", form), "/dashboard?success=Fuel+stop+added+successfully");
  const auto rows = Rows();
  ASSERT_FALSE(rows.empty());
  const auto& row = rows.back();
  EXPECT_EQ(row.at("fuel_type"), " ");   // the fuel type is not trimmed
  EXPECT_EQ(row.at("currency"), "eur");  // stored as typed
  EXPECT_EQ(row.at("station_name"), "");
  EXPECT_EQ(row.at("location"), "Main St");
  // The vehicle belongs to this test alone, so the count is not disturbed by other tests: one
  // accepted post, one row.
  EXPECT_EQ(Rows("vehicle_id = " + vehicle_).size(), 1u);  // no refused post stored anything
  EXPECT_THAT(server_->Log(),
              HasSubstr(" Validation error: Station name or location is required\n"));
}

TEST_F(FuelStopFormsTest, RuleTextsReachTheQueryStringFormEncoded) {
  // The expected address is written out by hand, because a comparison through Refused() would rest
  // on QueryEscape being right. Spaces must arrive as "+" and the slash as "%2F".
  EXPECT_EQ(PostTarget("/add", With(ValidForm(), {{"amount", "50.1"}, {"trip_length", "100"}})),
            "/add?error=Fuel+consumption+50.1+L%2F100km+seems+unrealistic.+Please+check+trip+"
            "length+and+amount");
}

TEST_F(FuelStopFormsTest, ConsumptionAndTripLengthBounds) {
  struct Case {
    std::string amount, trip, refusal;  // refusal "" means accepted
  };
  // Exactly 50 and exactly 1 L/100km are still accepted. The check uses the unrounded figure: 0.99
  // litres over 100 km are refused, although the message rounds them to 1.0.
  const std::vector<Case> cases = {
      {"50", "100", ""},
      {"1", "100", ""},
      {"50.1", "100",
       "Fuel consumption 50.1 L/100km seems unrealistic. Please check trip length and amount"},
      {"0.99", "100",
       "Fuel consumption 1.0 L/100km seems too low. Please check trip length and amount"},
      {"40", "2000", ""},
      {"40", "2000.01", "Trip length cannot exceed 2000 km"},
      {"900", "0", ""},    // no trip length: no consumption check
      {"900", "", ""},     // empty reads as 0
      {"900", "abc", ""},  // unparsable reads as 0
  };
  for (const Case& c : cases) {
    const Form form = With(ValidForm(), {{"amount", c.amount}, {"trip_length", c.trip}});
    const std::string want = c.refusal.empty() ? "/dashboard?success=Fuel+stop+added+successfully"
                                               : Refused("/add", c.refusal);
    EXPECT_EQ(PostTarget("/add", form), want) << c.amount << " over " << c.trip;
  }
}

// Past these bounds no refuelling lies, and sums of such stops would stop
// being numbers.
TEST_F(FuelStopFormsTest, NumbersPastTheirBoundsAreRefusedByName) {
  struct Case {
    std::map<std::string, std::string> change;
    std::string refusal;  // "" means accepted
  };
  // The first two cases lie exactly on the bounds and must pass. The first clears the trip length
  // because 10000 litres over 500 km would fail the consumption check. The amount of 1.7e308 keeps
  // its 500 km and is still refused for the amount, so the bounds are checked before the
  // consumption. The total need not equal amount times price.
  const std::vector<Case> cases = {
      {{{"amount", "10000"}, {"trip_length", ""}, {"total_cost", "10000000"}}, ""},
      {{{"price_per_liter", "10000"}, {"odometer", "100000000"}}, ""},
      {{{"amount", "10000.5"}, {"trip_length", ""}}, "Amount cannot exceed 10000"},
      {{{"amount", "1.7e308"}}, "Amount cannot exceed 10000"},
      {{{"price_per_liter", "1e9"}}, "Price per liter cannot exceed 10000"},
      {{{"total_cost", "1e308"}}, "Total price cannot exceed 10000000"},
      {{{"odometer", "9000000000000000000"}}, "Odometer reading cannot exceed 100000000"},
  };
  const auto before = Rows().size();
  std::size_t accepted = 0;
  for (const Case& c : cases) {
    const std::string want = c.refusal.empty() ? "/dashboard?success=Fuel+stop+added+successfully"
                                               : Refused("/add", c.refusal);
    EXPECT_EQ(PostTarget("/add", With(ValidForm(), c.change)), want) << c.refusal;
    if (c.refusal.empty()) ++accepted;
  }
  EXPECT_EQ(Rows().size(), before + accepted);
  // The largest accepted values are now in this user's sums, and the statistics must still come
  // out as an answer.
  const auto stats = client_->Get("/api/stats");
  EXPECT_EQ(stats.status, 200) << stats.body;
}

TEST_F(FuelStopFormsTest, TextsPastTheirBoundsAreRefusedByNameWithWhatWasTyped) {
  // 128 letters of two bytes each. They are refused like 256 plain letters, so the limit counts
  // bytes, although the message speaks of characters.
  const std::string wide256 = [] {
    std::string t;
    for (int i = 0; i < 128; ++i) t += "\xC3\xA9";  // 128 letters, 256 bytes
    return t;
  }();
  const struct {
    std::string key, value, refusal;  // refusal "" means accepted
  } cases[] = {
      {"station_name", std::string(255, 's'), ""},
      {"location", std::string(255, 'l'), ""},
      {"fuel_type", std::string(255, 'f'), ""},
      {"notes", std::string(10000, 'n'), ""},
      {"station_name", std::string(256, 's'), "Station name cannot be longer than 255 characters"},
      {"station_name", wide256, "Station name cannot be longer than 255 characters"},
      {"location", std::string(256, 'l'), "Location cannot be longer than 255 characters"},
      {"fuel_type", std::string(1 << 20, 'f'), "Fuel type cannot be longer than 255 characters"},
      {"notes", std::string(10001, 'n'), "Notes cannot be longer than 10000 characters"},
  };
  // This stop receives the edits. It is stored before the count is taken and so belongs to the
  // rows that were there before.
  const std::string id = AddAndRead(ValidForm()).at("id");
  const auto before = Rows();
  std::size_t accepted = 0;
  for (const auto& c : cases) {
    const Form typed = With(ValidForm(), {{c.key, c.value}});
    // Each text goes through both the add form and the edit form, which must apply the same
    // limits.
    for (const std::string& path : {std::string("/add"), "/edit/" + id}) {
      const auto res = client_->PostForm(path, typed);
      ASSERT_EQ(res.status, 303) << c.key;
      const std::string target = res.Header("Location");
      if (c.refusal.empty()) {
        EXPECT_THAT(target, ::testing::StartsWith("/dashboard?success=")) << c.key;
        // An accepted edit changes a row that exists already, so only accepted adds raise the
        // expected count.
        accepted += path == "/add";
        continue;
      }
      EXPECT_EQ(blackbox::OutcomeTarget(target), Refused(path, c.refusal)) << c.key;
      // What was typed comes back, as far as the address can carry it.
      EXPECT_THAT(target, HasSubstr("&date=2024-02-05&vehicle_id=" + vehicle_)) << c.key;
      // The longer values, 10001 letters of notes and a fuel type of 1 MiB, do not fit into an
      // address and are not expected back.
      if (c.value.size() < 1000) {
        EXPECT_THAT(target, HasSubstr("&" + c.key + "=" + common::QueryEscape(c.value)));
      }
    }
  }
  // Nothing refused was stored: the rows are the accepted ones, and the edited
  // stop holds the last accepted values.
  const auto after = Rows();
  ASSERT_EQ(after.size(), before.size() + accepted);
  for (const auto& row : after) {
    EXPECT_LE(row.at("station_name").size(), 255u);
    EXPECT_LE(row.at("notes").size(), 10000u);
  }
  // The last accepted edit is the one with 10000 letters of notes. Had a later, refused edit been
  // stored in part, this would no longer hold.
  EXPECT_EQ(Rows("id = " + id).at(0).at("notes"), std::string(10000, 'n'));
}

TEST_F(FuelStopFormsTest, DateRules) {
  // Besides the wrong layouts there is 2024-02-30, which is well formed but not a real day, and a
  // date with a stray letter at its end.
  for (const char* bad : {"2024-2-5", "05.02.2024", "2024-02-30", "2024-02-05x", "24-02-05"}) {
    EXPECT_EQ(PostTarget("/add", With(ValidForm(), {{"date", bad}})),
              Refused("/add", "Invalid date format"))
        << bad;
  }
  // Blanks, tabs and line ends around the date are dropped before it is read. 2024 is a leap year,
  // so 29 February exists.
  const auto row = AddAndRead(With(ValidForm(), {{"date", " \t2024-02-29 \n"}}));
  EXPECT_THAT(row.at("date"), ::testing::StartsWith("2024-02-29"));
}

TEST_F(FuelStopFormsTest, NumberReadersTurnWhatDoesNotParseIntoZero) {
  // The id must be plain digits and fit into 32 bits. 4294967296 is one more than the largest such
  // number and reads as 0, which counts as no vehicle.
  for (const char* id : {"abc", "-1", "+1", "4294967296", " 1"}) {
    EXPECT_EQ(PostTarget("/add", With(ValidForm(), {{"vehicle_id", id}})),
              Refused("/add", "Vehicle is required"))
        << id;
  }
  // Many number readers would accept some of these: "0x28" is 40 in hexadecimal, and "1e999"
  // overflows to infinity. Here all of them count as 0 and are refused as an amount.
  for (const char* amount : {"NaN", "Inf", "-Inf", "1e999", " 40", "40 ", "0x28"}) {
    EXPECT_EQ(PostTarget("/add", With(ValidForm(), {{"amount", amount}})),
              Refused("/add", "Amount must be greater than 0"))
        << amount;
  }
  // Zero is a valid odometer reading, so here an unreadable value does not lead to a refusal; the
  // stop is stored with 0. "12345.00" is among them because the reader takes whole numbers only.
  for (const char* odometer : {"12345.00", " 12345", "abc", ""}) {
    const auto row = AddAndRead(With(ValidForm(), {{"odometer", odometer}}));
    EXPECT_DOUBLE_EQ(Num(row, "odometer"), 0) << odometer;
  }
  // An exponent is allowed in an amount: 4e1 is 40.
  EXPECT_DOUBLE_EQ(Num(AddAndRead(With(ValidForm(), {{"amount", "4e1"}})), "liters"), 40);
}

TEST_F(FuelStopFormsTest, ARefusedFormComesBackWithWhatWasTyped) {
  // 66.7 litres over 100 km break the consumption rule, while the name and the notes contain
  // characters that need escaping in an address and again in HTML.
  const Form typed = With(ValidForm(), {{"station_name", "Shell <Nord>"},
                                        {"amount", "66.7"},
                                        {"trip_length", "100"},
                                        {"notes", "a & \"b\""}});
  const auto res = client_->PostForm("/add", typed);
  ASSERT_EQ(res.status, 303);
  const std::string target = res.Header("Location");
  // The full address is compared: the error first, then all fields in the order in which they were
  // posted.
  EXPECT_EQ(target, Refused("/add",
                            "Fuel consumption 66.7 L/100km seems unrealistic. Please "
                            "check trip length and amount") +
                        "&" + blackbox::FormEncode(typed));
  const std::string page = client_->Get(target).body;
  EXPECT_THAT(page, HasSubstr("alert alert-danger alert-dismissible"));
  EXPECT_THAT(page, HasSubstr("<div>Fuel consumption 66.7 L/100km seems unrealistic."));
  EXPECT_THAT(page, HasSubstr("name=\"date\" id=\"date\" value=\"2024-02-05\""));
  EXPECT_THAT(page, HasSubstr("<option value=\"" + vehicle_ + "\" selected>"));
  EXPECT_THAT(page, HasSubstr("value=\"Shell &lt;Nord&gt;\""));
  // The typed 66.7 comes back with two decimals, so the amount passes through a number and is not
  // repeated as text.
  EXPECT_THAT(page,
              HasSubstr("name=\"amount\" id=\"amount\" placeholder=\"0.00\" value=\"66.70\""));
  EXPECT_THAT(page, HasSubstr(">a &amp; &#34;b&#34;</textarea>"));
  // Posting the corrected form from that address stores what the body says.
  const auto fixed = client_->PostForm(target, With(typed, {{"amount", "40"}}));
  EXPECT_EQ(fixed.Header("Location"), "/dashboard?success=Fuel+stop+added+successfully");

  // The edit form shows the typed values instead of the stored ones.
  const auto rows = Rows("vehicle_id = " + vehicle_);
  ASSERT_FALSE(rows.empty()) << "the corrected form stored no stop";
  const std::string id = rows.back().at("id");
  // Still refused for its consumption, so the page reached by the redirect must show "Elsewhere",
  // although the stored location is "Main St".
  const auto edit = client_->PostForm("/edit/" + id, With(typed, {{"location", "Elsewhere"}}));
  const std::string editPage = client_->Get(edit.Header("Location")).body;
  EXPECT_THAT(editPage, HasSubstr("value=\"Elsewhere\""));
  EXPECT_THAT(editPage, HasSubstr("Update Fuel Stop"));
  // Without carried fields the forms are as before: empty, or the stored stop.
  EXPECT_THAT(client_->Get("/add?error=x").body,
              HasSubstr("name=\"station_name\" id=\"station_name\" placeholder=\"Enter station "
                        "name\" value=\"\""));
  EXPECT_THAT(client_->Get("/edit/" + id + "?error=x").body, HasSubstr("value=\"Main St\""));
}

TEST_F(FuelStopFormsTest, OverlongFieldsAreLeftOutOfTheRedirect) {
  const std::string notes(10000, 'n');
  // The empty date causes the refusal; the notes are within their own limit but too long for an
  // address.
  const auto res = client_->PostForm("/add", With(ValidForm(), {{"date", ""}, {"notes", notes}}));
  const std::string target = res.Header("Location");
  EXPECT_EQ(blackbox::OutcomeTarget(target), Refused("/add", "Date is required"));
  EXPECT_THAT(target, HasSubstr("&station_name=Aral&"));
  // A field that does not fit is dropped whole and not cut short, so a shortened text cannot be
  // posted again by mistake. The other fields are still carried along, and the address stays
  // within 8192 bytes.
  EXPECT_EQ(target.find("notes="), std::string::npos);
  EXPECT_LE(target.size(), 8192u);
}

TEST_F(FuelStopFormsTest, TrimmingAndTheLocationFallback) {
  // The location is blank after trimming and takes over the station name. The next case shows that
  // it does not work the other way: an empty station name stays empty beside a given location.
  auto row = AddAndRead(With(ValidForm(), {{"station_name", "  Shell  "}, {"location", " "}}));
  EXPECT_EQ(row.at("station_name"), "Shell");
  EXPECT_EQ(row.at("location"), "Shell");
  row = AddAndRead(With(ValidForm(), {{"station_name", ""}, {"location", " Ring 3 "}}));
  EXPECT_EQ(row.at("station_name"), "");
  EXPECT_EQ(row.at("location"), "Ring 3");
  // Notes keep their surrounding blanks, unlike the names, and an empty currency becomes EUR.
  row = AddAndRead(With(ValidForm(), {{"notes", "  keep  "}, {"currency", ""}}));
  EXPECT_EQ(row.at("notes"), "  keep  ");
  EXPECT_EQ(row.at("currency"), "EUR");
}

TEST_F(FuelStopFormsTest, AnotherUsersVehicleIsRefused) {
  blackbox::Client other(server_->Port());
  ASSERT_TRUE(blackbox::RegisterAndSignIn(other, "vehicleowner", "vo@example.com", "password1"));
  const std::string theirs = AddVehicle(other, "Theirs");
  ASSERT_FALSE(theirs.empty());
  const std::string rule = "vehicle does not exist or access denied";
  EXPECT_EQ(PostTarget("/add", With(ValidForm(), {{"vehicle_id", theirs}})), Refused("/add", rule));
  // The largest 32-bit id reads as a number but belongs to no vehicle. The answer is the same as
  // for another user's vehicle, so it does not tell whether an id exists.
  EXPECT_EQ(PostTarget("/add", With(ValidForm(), {{"vehicle_id", "4294967295"}})),
            Refused("/add", rule));

  const auto added = AddAndRead(ValidForm());
  ASSERT_FALSE(added.empty());
  const std::string id = added.at("id");
  // Moving one's own stop to another user's vehicle by an edit must fail just like adding it
  // there.
  EXPECT_EQ(PostTarget("/edit/" + id, With(ValidForm(), {{"vehicle_id", theirs}})),
            Refused("/edit/" + id, rule));
  EXPECT_EQ(Rows("vehicle_id = " + theirs).size(), 0u);
}

// Every number of the edit unlike the others, so no two fields can trade places unseen.
TEST_F(FuelStopFormsTest, EditKeepsIdAndCreationTimeAndReplacesTheRest) {
  const auto before = AddAndRead(ValidForm());
  ASSERT_FALSE(before.empty());
  const std::string id = before.at("id");
  const std::string second = AddVehicle(*client_, "Second");
  // The new vehicle belongs to the same user, so the vehicle check passes. The empty location must
  // be filled from the new station name and not keep the old "Main St".
  const Form changed = {{"date", "2024-03-01"},       {"vehicle_id", second},
                        {"station_name", "BP"},       {"location", ""},
                        {"fuel_type", "LPG"},         {"amount", "20.5"},
                        {"price_per_liter", "1.899"}, {"total_cost", "38.93"},
                        {"currency", "CHF"},          {"odometer", "54321"},
                        {"trip_length", "321.5"},     {"notes", ""}};
  EXPECT_EQ(PostTarget("/edit/" + id, changed),
            "/dashboard?success=Fuel+stop+updated+successfully");
  const auto rows = Rows("id = " + id);
  ASSERT_EQ(rows.size(), 1u);
  const auto& after = rows.back();
  EXPECT_EQ(after.at("id"), id);
  EXPECT_EQ(after.at("user_id"), before.at("user_id"));
  EXPECT_EQ(after.at("created_at"), before.at("created_at"));
  EXPECT_NE(after.at("updated_at"), before.at("updated_at"));
  EXPECT_EQ(after.at("vehicle_id"), second);
  EXPECT_THAT(after.at("date"), ::testing::StartsWith("2024-03-01"));
  EXPECT_EQ(after.at("station_name"), "BP");
  EXPECT_EQ(after.at("location"), "BP");
  EXPECT_EQ(after.at("fuel_type"), "LPG");
  EXPECT_DOUBLE_EQ(Num(after, "liters"), 20.5);
  EXPECT_DOUBLE_EQ(Num(after, "price_per_l"), 1.899);
  EXPECT_DOUBLE_EQ(Num(after, "total_price"), 38.93);
  EXPECT_EQ(after.at("currency"), "CHF");
  EXPECT_EQ(after.at("odometer"), "54321");
  EXPECT_DOUBLE_EQ(Num(after, "trip_length"), 321.5);
  EXPECT_EQ(after.at("notes"), "");
  // The checks above cover all 16 columns. A column added to the table fails here until someone
  // decides what an edit does to it.
  EXPECT_EQ(after.size(), 16u) << "a column this test does not check";

  // The consumption is worked out for display: 20.5 litres over 321.5 km are 6.376 and show as 6.4
  // L/100km. Amounts have two decimals and prices per litre three. The whole map is compared, so a
  // missing or additional labelled cell fails as well.
  const std::map<std::string, std::string> shown = {
      {"Date", "Mar 1, 2024 00:00"}, {"Vehicle", "Second"},       {"Location", "BP"},
      {"Fuel Type", "LPG"},          {"Amount", "20.50 L"},       {"Price/L", "1.899 EUR"},
      {"Total", "38.93 EUR"},        {"Trip Length", "321.5 km"}, {"Consumption", "6.4 L/100km"},
      {"Odometer", "54321 km"}};
  EXPECT_EQ(FirstTableRow(client_->Get("/dashboard").body), shown);

  // A refused edit leads back to its own form and not to the add page.
  EXPECT_EQ(PostTarget("/edit/" + id, With(ValidForm(), {{"fuel_type", ""}})),
            Refused("/edit/" + id, "Fuel type is required"));
}

TEST_F(FuelStopFormsTest, AnotherUsersStopCannotBeShownEditedOrDeleted) {
  const auto added = AddAndRead(ValidForm());
  ASSERT_FALSE(added.empty());
  const std::string id = added.at("id");
  blackbox::Client other(server_->Port());
  ASSERT_TRUE(blackbox::RegisterAndSignIn(other, "intruder", "in@example.com", "password1"));
  const std::string theirs = AddVehicle(other, "Intruder car");

  auto res = other.Get("/edit/" + id);
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(res.body, "Fuel stop not found\n");
  // Sent with a vehicle that the other user does own. The vehicle check has nothing to object to,
  // so the 404 must come from the stop itself.
  res = other.PostForm("/edit/" + id, With(ValidForm(), {{"vehicle_id", theirs}}));
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(res.body, "Fuel stop not found\n");
  res = other.PostForm("/delete/" + id, {});
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(res.body, "Fuel stop not found\n");

  // The answers alone do not prove that nothing happened, so the row is read back: it is still
  // there and unchanged.
  const auto rows = Rows("id = " + id);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("station_name"), "Aral");
}

TEST_F(FuelStopFormsTest, DeleteRemovesOnlyTheOwnStop) {
  const auto added = AddAndRead(ValidForm());
  ASSERT_FALSE(added.empty());
  const std::string id = added.at("id");
  const auto res = client_->PostForm("/delete/" + id, {});
  EXPECT_EQ(res.status, 303);
  EXPECT_EQ(res.Header("Location"), "/dashboard?success=Fuel+stop+deleted+successfully");
  EXPECT_TRUE(Rows("id = " + id).empty());
  // A second delete finds nothing and says so; it does not report success again.
  EXPECT_EQ(client_->PostForm("/delete/" + id, {}).status, 404);
}

TEST_F(FuelStopFormsTest, OversizedIdsAndMethods) {
  // Twenty digits, more than a signed 64-bit number can hold, so the id is refused as unreadable
  // with 400. 999999 can be read but names no stop and gives 404.
  const std::string twenty = "12345678901234567890";
  for (const std::string& path : {"/edit/" + twenty, "/delete/" + twenty}) {
    const auto res = client_->PostForm(path, ValidForm());
    EXPECT_EQ(res.status, 400) << path;
    EXPECT_EQ(res.body, "Invalid ID\n") << path;
  }
  EXPECT_EQ(client_->Get("/edit/" + twenty).status, 400);
  EXPECT_EQ(client_->Get("/edit/999999").status, 404);
  // Deleting takes a POST, so merely following a link to this path cannot remove a stop.
  EXPECT_EQ(client_->Get("/delete/1").status, 405);
}

// The form pages need the stored user name: an account whose row is gone is
// signed out, for each page and for good.
TEST_F(FuelStopFormsTest, FormPagesOfAVanishedAccountEndTheSession) {
  // Each round has its own account, because the first page request already ends the session and
  // would leave nothing to test for the second page.
  for (const bool edit : {false, true}) {
    blackbox::Client c(server_->Port());
    const std::string name = edit ? "vanishededit" : "vanishedadd";
    ASSERT_TRUE(blackbox::RegisterAndSignIn(c, name, name + "@example.com", "password1"));
    const std::string vehicle = AddVehicle(c, "Polo");
    ASSERT_EQ(c.PostForm("/add", With(ValidForm(), {{"vehicle_id", vehicle}})).status, 303);
    const auto rows = Rows("vehicle_id = " + vehicle);
    ASSERT_EQ(rows.size(), 1u) << name;
    const std::string id = rows.back().at("id");
    {
      // The row is deleted behind the server's back while the session still exists. The block
      // closes the connection before the next request is sent.
      auto db = blackbox::OpenDatabase(*server_);
      db.exec("DELETE FROM users WHERE username = '" + name + "'");
    }
    const auto res = c.Get(edit ? "/edit/" + id : "/add");
    EXPECT_EQ(res.status, 303) << name;
    EXPECT_EQ(res.Header("Location"), "/login") << name;
    EXPECT_EQ(c.Get("/").Header("Location"), "/login") << name;  // the session is gone
  }
}

TEST_F(FuelStopFormsTest, RoutesNeedASession) {
  blackbox::Client anonymous(server_->Port());
  for (const char* path : {"/add", "/edit/1"}) {
    // Sending these headers must not stand in for a session; the request is treated like any other
    // that is not signed in.
    const auto res = anonymous.Get(path, {{"X-User-ID", "1"}, {"X-Username", "mallory"}});
    EXPECT_EQ(res.status, 303) << path;
    EXPECT_EQ(res.Header("Location"), "/login") << path;
  }
  EXPECT_EQ(anonymous.PostForm("/add", ValidForm()).status, 303);
}

}  // namespace
