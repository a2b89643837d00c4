// Seeds a running pumpwise through its own forms and JSON API for the load
// runs: 50 users; "fleet" with 3 vehicles and 100 stops (posted through the
// add form), "archive" with 1,000 stops (posted as JSON), "adder" with one
// vehicle for the add-form run. Writes the session cookies as shell
// variables to OUTDIR/seed.env and the fleet's dashboard to
// OUTDIR/dashboard-100.html, the bytes that nginx serves as the anchor.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/blackbox/blackbox.h"

namespace {

using Form = std::vector<std::pair<std::string, std::string>>;

// Must stay at 4 or more: main gives the first three users their roles and writes the fourth to
// seed.env as the login user.
constexpr int kUsers = 50;
// Shared by all seeded users, so the one LOGIN_PASSWORD in seed.env fits whichever of them a run
// signs in.
constexpr const char* kPassword = "bench-password-1";

// Reports the status together with the Location header, since a refused form may show its reason
// only in where it redirects. Exits with 1, while wrong usage exits with 2.
[[noreturn]] void Die(const std::string& what, const blackbox::Response& res) {
  std::fprintf(stderr, "bench_seed: %s: status %d %s\n", what.c_str(), res.status,
               res.Header("Location").c_str());
  std::exit(1);
}

// rfind with position 0 is a starts-with test, so "/vehicles?success=" accepts any message text
// after it. The default empty prefix matches every Location, which leaves only the status to
// check.
void Expect(const std::string& what, const blackbox::Response& res, int status,
            const std::string& location_prefix = "") {
  if (res.status != status || res.Header("Location").rfind(location_prefix, 0) != 0) {
    Die(what, res);
  }
}

// Indexes 0 to 2 are the users that main picks out by position, so this order and the references
// in main must change together. Others are padded to two digits: 3 gives "driver03".
std::string Name(int i) {
  switch (i) {
    case 0:
      return "fleet";
    case 1:
      return "archive";
    case 2:
      return "adder";
    default:
      return fmt::format("driver{:02}", i);
  }
}

// The email is built from the name, so distinct names also give distinct addresses.
void Register(blackbox::Client& c, const std::string& name) {
  const auto res = c.PostForm("/register", {{"username", name},
                                            {"email", name + "@example.com"},
                                            {"password", kPassword},
                                            {"confirm_password", kPassword},
                                            {"base_currency", "EUR"}});
  Expect("register " + name, res, 303, "/login");
}

// The client keeps the session cookie from this answer; the later requests and the cookie lines of
// seed.env depend on it.
void SignIn(blackbox::Client& c, const std::string& name) {
  const auto res = c.PostForm("/login", {{"username", name}, {"password", kPassword}});
  Expect("sign in " + name, res, 303, "/dashboard");
}

// Adds a vehicle through the form and finds its id through the API: ids
// grow by one per vehicle in the fresh database.
unsigned AddVehicle(blackbox::Client& c, const std::string& name, unsigned& next_id) {
  const auto res = c.PostForm("/vehicles/add", {{"name", name},
                                                {"make", "Volkswagen"},
                                                {"model", "Golf"},
                                                {"year", "2019"},
                                                {"license_plate", "B-PW 1"},
                                                {"fuel_type", "Diesel"},
                                                {"is_active", "on"}});
  Expect("add vehicle " + name, res, 303, "/vehicles?success=");
  // The counter is shared by all users and must advance once per vehicle, in the order of
  // creation. The GET below checks the predicted id, so a database that already held vehicles is
  // likely to stop the run here instead of attaching stops to the wrong one.
  const unsigned id = next_id++;
  Expect("get vehicle " + name, c.Get(fmt::format("/api/vehicles/{}", id)), 200);
  return id;
}

// One generated fill-up, unrounded; the form and the JSON sender each format it to their own
// number of decimals.
struct Stop {
  std::string date;
  double liters, price, trip;
  long long odometer;
};

// Stop i of n, newest last: one fill-up every three days, 5 to 9 L/100 km.
Stop MakeStop(int i) {
  // The calendar is simplified to 12 months of 28 days, 336 days a year, so every date exists in
  // every month. For i = 100, day is 300: year 2015, month 1 + 10 = 11, day of month 1 + 20 = 21,
  // giving 2015-11-21.
  const int day = i * 3;
  const int year = 2015 + day / 336;
  const int month = 1 + (day / 28) % 12;
  const int dom = 1 + day % 28;
  Stop s;
  s.date = fmt::format("{:04}-{:02}-{:02}", year, month, dom);
  // Trips range from 450 to 649 km. The multiplier shares no factor with 200, so the lengths
  // repeat only after 200 stops.
  s.trip = 450 + (i * 37) % 200;
  // The remainder is an integer from 0 to 39 and only then divided by 10.0, so consumption runs
  // from 5.0 to 8.9. For i = 1: trip 487, rate 5 + 1.3 = 6.3, liters 487 * 6.3 / 100 = 30.681.
  s.liters = s.trip * (5 + (i * 13) % 40 / 10.0) / 100;
  s.price = 1.559 + (i % 17) * 0.01;
  // Rises by a fixed 550 per stop, independent of the trip length, so readings always grow with
  // the dates.
  s.odometer = 20000 + 550LL * i;
  return s;
}

// Deals the stops out in turn: 100 stops over three vehicles give 34, 33 and 33. The vehicle list
// must not be empty, as its size is the divisor.
void AddStopsByForm(blackbox::Client& c, const std::vector<unsigned>& vehicles, int n) {
  for (int i = 0; i < n; ++i) {
    const Stop s = MakeStop(i);
    // The total is computed from the unrounded liters, so it can differ by a cent from the product
    // of the posted fields. Every fifth stop carries a note with & and angle brackets, which a
    // page has to escape.
    const auto res =
        c.PostForm("/add", {{"date", s.date},
                            {"vehicle_id", std::to_string(vehicles[i % vehicles.size()])},
                            {"station_name", fmt::format("Station {}", i % 7)},
                            {"location", "Hauptstraße 12, Berlin"},
                            {"fuel_type", "Diesel"},
                            {"amount", fmt::format("{:.2f}", s.liters)},
                            {"price_per_liter", fmt::format("{:.3f}", s.price)},
                            {"total_cost", fmt::format("{:.2f}", s.liters * s.price)},
                            {"currency", "EUR"},
                            {"odometer", std::to_string(s.odometer)},
                            {"trip_length", fmt::format("{:.0f}", s.trip)},
                            {"notes", i % 5 == 0 ? "motorway & <city>" : ""}});
    Expect(fmt::format("add stop {}", i), res, 303, "/dashboard?success=");
  }
}

void AddStopsByAPI(blackbox::Client& c, unsigned vehicle, int n) {
  for (int i = 0; i < n; ++i) {
    const Stop s = MakeStop(i);
    // Doubled braces are how fmt writes a literal brace. The values are put in without JSON
    // escaping, which works because they are only numbers and a date made of digits and dashes.
    const std::string body = fmt::format(
        R"({{"vehicle_id":{},"date":"{}","station_name":"Station {}","location":"Ring 4, Hamburg",)"
        R"("fuel_type":"Super E10","liters":{:.2f},"price_per_l":{:.3f},"total_price":{:.2f},)"
        R"("currency":"EUR","odometer":{},"trip_length":{:.0f},"notes":""}})",
        vehicle, s.date, i % 11, s.liters, s.price, s.liters * s.price, s.odometer, s.trip);
    const auto res =
        c.Send("POST", "/api/fuel-stops", {{"Content-Type", "application/json"}}, body);
    if (res.status != 201) Die(fmt::format("api stop {}", i), res);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_seed PORT OUTDIR\n");
    return 2;
  }
  const int port = std::stoi(argv[1]);
  const std::string out = argv[2];

  std::vector<blackbox::Client> users;
  for (int i = 0; i < kUsers; ++i) {
    users.emplace_back(port);
    Register(users.back(), Name(i));
  }
  // These references are taken only after the loop has filled the vector: a later emplace_back
  // could move the clients and leave them dangling.
  blackbox::Client& fleet = users[0];
  blackbox::Client& archive = users[1];
  blackbox::Client& adder = users[2];
  // Only the three users with a role sign in here. The pointer's distance from the start of the
  // vector is the user's index, which Name turns back into the login name.
  for (blackbox::Client* c : {&fleet, &archive, &adder}) {
    SignIn(*c, Name(int(c - users.data())));
  }

  // Counts across all users: the fleet gets ids 1 to 3, the archive 4 and the adder 5.
  unsigned next_id = 1;
  std::vector<unsigned> fleet_vehicles;
  for (const char* v : {"Golf", "Transporter", "Caddy"}) {
    fleet_vehicles.push_back(AddVehicle(fleet, v, next_id));
  }
  const unsigned archive_vehicle = AddVehicle(archive, "Passat", next_id);
  const unsigned adder_vehicle = AddVehicle(adder, "Polo", next_id);

  AddStopsByForm(fleet, fleet_vehicles, 100);
  AddStopsByAPI(archive, archive_vehicle, 1000);

  // Fetched after the stops are in, so that the saved page holds all 100 of them. Binary mode
  // keeps the bytes exactly as they were served.
  const auto dashboard = fleet.Get("/dashboard");
  if (dashboard.status != 200) Die("dashboard", dashboard);
  std::ofstream(out + "/dashboard-100.html", std::ios::binary) << dashboard.body;

  std::ofstream env(out + "/seed.env");
  // The cookie variables include the cookie's name, so a run can send the value whole as a Cookie
  // header. The login user is driver03, who has not signed in during seeding.
  env << "COOKIE_100=session_id=" << fleet.Cookie("session_id") << "\n"
      << "COOKIE_1000=session_id=" << archive.Cookie("session_id") << "\n"
      << "COOKIE_ADD=session_id=" << adder.Cookie("session_id") << "\n"
      << "ADD_VEHICLE=" << adder_vehicle << "\n"
      << "LOGIN_USER=" << Name(3) << "\n"
      << "LOGIN_PASSWORD=" << kPassword << "\n";
  std::printf("seeded %d users, 1,100 stops; dashboard of 100 stops: %zu bytes\n", kUsers,
              dashboard.body.size());
}
