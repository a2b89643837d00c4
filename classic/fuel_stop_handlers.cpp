// The dashboard and the fuel-stop pages.
#include "classic/handler.h"
#include "internal/common/log.h"
#include "internal/http/form_numbers.h"
#include "internal/http/respond.h"
#include "internal/models/bounds.h"

namespace classic {

using tmpl::Value;

// Nothing is refused here. A bad date shows up in ToFuelStop and values out of range in
// refuseOutOfBounds, so callers need both before they store the stop. They also run ParseForm
// first, to report an unreadable body themselves.
FuelStopForm readFuelStopForm(Request& r) {
  FuelStopForm f;
  f.Date = r.FormValue("date");
  f.StationName = r.FormValue("station_name");
  f.Location = r.FormValue("location");
  f.FuelType = r.FormValue("fuel_type");
  f.Currency = r.FormValue("currency");
  f.Notes = r.FormValue("notes");
  f.Liters = http::parseFloat(r.FormValue("liters"));
  f.PricePerL = http::parseFloat(r.FormValue("price_per_l"));
  f.TotalPrice = http::parseFloat(r.FormValue("total_price"));
  f.Odometer = http::parseInt(r.FormValue("odometer"));
  f.TripLength = http::parseFloat(r.FormValue("trip_length"));
  return f;
}

// True means that the 400 is already written and the caller must return at once. The JSON API and
// both page forms share this check, so the messages use the JSON field names everywhere.
bool refuseOutOfBounds(Response& w, const FuelStopForm& form) {
  auto within = models::CheckStopBounds(models::StopNumbers::Of(form), models::kStopJsonNames);
  // Texts are checked only once the numbers pass, so a form with faults in both reports the
  // number.
  if (within) {
    within = models::CheckStopTexts(form, models::kStopJsonTextNames, models::kMaxStopNotesBytes);
  }
  if (within) return false;
  common::Logf("Validation error: {}", within.error().Message());
  http::Error(w, within.error().Message(), 400);
  return true;
}

void Handler::HomeHandler(Response& w, Request& r) {
  const auto [userID, username] = getCurrentUser(r);
  if (userID == 0) {
    http::Redirect(w, r, "/login", 303);
    return;
  }
  // The listing, the stats and the user are all fetched before any output, so a failure in one of
  // them can still be answered with a clean 500.
  auto listing = ListStops(db_, userID);
  if (!listing) {
    common::Logf("Error getting fuel stops: {}", listing.error().Message());
    http::Error(w, "Internal server error", 500);
    return;
  }
  auto stats = db_.GetFuelStopStats(userID);
  if (!stats) {
    common::Logf("Error getting fuel stop stats: {}", stats.error().Message());
    http::Error(w, "Internal server error", 500);
    return;
  }
  auto user = db_.GetUserByID(userID);
  if (!user) {
    common::Logf("Error getting user: {}", user.error().Message());
    http::Error(w, "Internal server error", 500);
    return;
  }
  // A list of one batch is made whole; a longer one is read while it is sent.
  auto gone = std::make_shared<ClientGone>(false);
  // The list that reads while sending and the writer of the page share one flag, through which the
  // client's departure can be made known between them. StopsValue gets a copy of the pointer here,
  // as streamTemplate takes the original below; moving it here would leave the writer with null.
  Value stops = listing->streamed ? StopsValue(db_, userID, std::move(listing->ids), gone)
                                  : StopsValue(listing->whole);
  // The stops now live on as template values, so the source rows are dropped before rendering
  // instead of being held twice. This relies on those values not pointing into listing->whole.
  listing->whole = {};
  // The lookup can succeed without finding a user. The template then gets a typed nil, so the name
  // User still exists in its data.
  Value data =
      Value::Record("DashboardPageData", {{"Stops", std::move(stops)},
                                          {"Stats", ToValue(*stats)},
                                          {"Username", Value(username)},
                                          {"User", *user ? ToValue(**user) : Value::Nil("User")}});
  // A streamed page is written after this function returns, so it takes over data and the flag.
  // The other branch renders at once and can borrow the local data.
  if (listing->streamed) {
    streamTemplate(w, "index.html", std::move(data), DashboardFuncs(), std::move(gone));
  } else {
    renderTemplate(w, "index.html", data, DashboardFuncs());
  }
}

void Handler::AddFuelStopHandler(Response& w, Request& r) {
  const auto userID = getCurrentUser(r).first;
  if (userID == 0) {
    http::Redirect(w, r, "/login", 303);
    return;
  }
  // The sign-in check above covers both methods, so handleAddFuelStop never gets user ID 0.
  if (r.method == "POST") {
    handleAddFuelStop(w, r, userID);
    return;
  }
  auto user = db_.GetUserByID(userID);
  if (!user) {
    common::Logf("Error getting user: {}", user.error().Message());
    http::Error(w, "Internal server error", 500);
    return;
  }
  renderTemplate(w, "add.html",
                 Value::Record("AddFuelStopPageData",
                               {{"Currencies", CurrenciesValue()},
                                {"User", *user ? ToValue(**user) : Value::Nil("User")}}));
}

void Handler::handleAddFuelStop(Response& w, Request& r, std::uint64_t userID) {
  if (auto s = r.ParseForm(); !s) {
    common::Logf("Error parsing form: {}", s.error().Message());
    http::Error(w, "Bad request", 400);
    return;
  }
  const FuelStopForm form = classic::readFuelStopForm(r);
  // The owner is the signed-in user passed in here; readFuelStopForm reads no user field, so a
  // posted one has no effect.
  auto stop = form.ToFuelStop(userID);
  if (!stop) {
    common::Logf("Error converting form to fuel stop: {}", stop.error().Message());
    http::Error(w, "Invalid date format", 400);
    return;
  }
  if (refuseOutOfBounds(w, form)) return;
  if (auto s = db_.CreateFuelStop(*stop); !s) {
    common::Logf("Error creating fuel stop: {}", s.error().Message());
    http::Error(w, "Internal server error", 500);
    return;
  }
  // With 303 the browser fetches the dashboard by GET, so reloading that page does not post the
  // stop a second time.
  http::Redirect(w, r, "/dashboard", 303);
}

namespace {

// The stop of the route's id and the user, or an answer already written.
std::optional<FuelStop> LoadOwnStop(DB& db, Response& w, std::uint64_t id, std::uint64_t userID) {
  // The query takes both the stop's ID and the user's, so a stop of another user and one that does
  // not exist both end as the same 404.
  auto stop = db.GetFuelStopByID(id, userID);
  if (!stop) {
    common::Logf("Error getting fuel stop: {}", stop.error().Message());
    http::Error(w, "Internal server error", 500);
    return std::nullopt;
  }
  // There is no return after the 404 because *stop is then empty itself. Either way an empty
  // result means that the answer is written, and callers just return.
  if (!*stop) http::Error(w, "Fuel stop not found", 404);
  return *stop;
}

}  // namespace

void Handler::EditFuelStopHandler(Response& w, Request& r) {
  const auto userID = getCurrentUser(r).first;
  if (userID == 0) {
    http::Redirect(w, r, "/login", 303);
    return;
  }
  // The ID is parsed before the method is looked at, so showing the form and saving it refuse a
  // malformed one alike with 400.
  auto id = http::parsePathID(r.Var("id"));
  if (!id) {
    http::Error(w, "Invalid ID", 400);
    return;
  }
  if (r.method == "POST") {
    handleEditFuelStop(w, r, *id, userID);
    return;
  }
  auto stop = LoadOwnStop(db_, w, *id, userID);
  if (!stop) return;
  renderTemplate(w, "edit.html",
                 Value::Record("EditFuelStopPageData",
                               {{"FuelStop", ToValue(*stop)}, {"Currencies", CurrenciesValue()}}));
}

void Handler::handleEditFuelStop(Response& w, Request& r, std::uint64_t id, std::uint64_t userID) {
  if (auto s = r.ParseForm(); !s) {
    common::Logf("Error parsing form: {}", s.error().Message());
    http::Error(w, "Bad request", 400);
    return;
  }
  // Loaded before the fields are read, so a missing stop gives 404 even when the form has faults
  // too. It also keeps the update from running on an ID the user does not own.
  auto stored = LoadOwnStop(db_, w, id, userID);
  if (!stored) return;
  const FuelStopForm form = classic::readFuelStopForm(r);
  auto stop = form.ToFuelStop(userID);
  if (!stop) {
    common::Logf("Error converting form to fuel stop: {}", stop.error().Message());
    http::Error(w, "Invalid date format", 400);
    return;
  }
  if (refuseOutOfBounds(w, form)) return;
  // The form carries no ID, so the converted stop takes that of the stored row; without this the
  // update would not address the stop being edited. Nothing else is carried over from the stored
  // row, so a field missing from the form does not keep its old value.
  stop->ID = stored->ID;
  if (auto s = db_.UpdateFuelStop(*stop); !s) {
    common::Logf("Error updating fuel stop: {}", s.error().Message());
    http::Error(w, "Internal server error", 500);
    return;
  }
  http::Redirect(w, r, "/dashboard", 303);
}

void Handler::DeleteFuelStopHandler(Response& w, Request& r) {
  const auto userID = getCurrentUser(r).first;
  if (userID == 0) {
    http::Redirect(w, r, "/login", 303);
    return;
  }
  auto id = http::parsePathID(r.Var("id"));
  if (!id) {
    http::Error(w, "Invalid ID", 400);
    return;
  }
  // Unlike editing, this does not load the stop first, so there is no 404 here. The user ID passed
  // along is what ties the deletion to the user's own stops, and it must stay in the call.
  if (auto s = db_.DeleteFuelStop(*id, userID); !s) {
    common::Logf("Error deleting fuel stop: {}", s.error().Message());
    http::Error(w, "Internal server error", 500);
    return;
  }
  http::Redirect(w, r, "/dashboard", 303);
}

}  // namespace classic
