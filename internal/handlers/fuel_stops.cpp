// The add, edit and delete handlers of the fuel-stop forms.
#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>

#include "internal/common/log.h"
#include "internal/currency/currency.h"
#include "internal/database/database.h"
#include "internal/handlers/form_echo.h"
#include "internal/handlers/fuel_stop_form.h"
#include "internal/handlers/handler.h"
#include "internal/handlers/render.h"
#include "internal/views/pages/fuel_stop_form.h"

namespace handlers {
namespace {

std::string EditPath(std::uint64_t id) {
  return fmt::format("/edit/{}", id);
}

// The posted fields a refused form carries back to its page.
constexpr std::string_view kFormKeys[] = {
    "date",      "vehicle_id", "station_name",    "location",
    "fuel_type", "amount",     "price_per_liter", "total_cost",
    "currency",  "odometer",   "trip_length",     "notes"};

// Back to the form with `text` and the fields as posted.
void BackToForm(Response& w, Request& r, std::string_view formPath, std::string_view text) {
  RefuseWithForm(w, r, formPath, text, kFormKeys);
}

// A broken rule goes back to the form, form-encoded in the query string.
void RefuseForm(Response& w, Request& r, std::string_view formPath, const common::Error& rule) {
  common::Logf("Validation error: {}", rule.Message());
  BackToForm(w, r, formPath, rule.Message());
}

// What the user typed into a refused form, when the page's address carries it.
std::optional<models::FuelStopForm> TypedForm(Request& r) {
  // A plain visit carries none of the keys and gives none. After a refusal, RefuseWithForm has put
  // the fields in the query, and they are read back just like a post. CarriesForm must run first,
  // since it also parses the form that readFuelStopForm reads.
  if (!CarriesForm(r, kFormKeys)) return std::nullopt;
  return readFuelStopForm(r);
}

// Checks the form, converts it into a stop owned by the user and fills an
// empty location; none (answered already) when the form is refused.
std::optional<models::FuelStop> StopFromForm(Response& w, Request& r, const Handler& h,
                                             std::string_view formPath, std::uint64_t userID) {
  const models::FuelStopForm form = readFuelStopForm(r);
  if (auto rule = h.validateFuelStopForm(form); !rule) {
    RefuseForm(w, r, formPath, rule.error());
    return std::nullopt;
  }
  // The conversion can fail on its own even after the rules have passed; the user then sees the
  // same wording that the rules use for a bad date.
  auto stop = form.ToFuelStop(userID);
  if (!stop) {
    common::Logf("Error converting form to fuel stop: {}", stop.error().Message());
    BackToForm(w, r, formPath, "Invalid date format");
    return std::nullopt;
  }
  // The rules demand a station name or a location, so the name is sure to be filled when the
  // location is empty. The reverse case, a location without a station name, is left as it is.
  if (stop->Location.empty()) stop->Location = stop->StationName;
  return std::move(*stop);
}

// Answers a failed checked store: a vanished owner ends the session, a refused
// vehicle is a broken rule, a failed lookup a 500, anything else the fixed
// failure text.
void AnswerStoreFailure(Handler& h, Response& w, Request& r, std::string_view formPath,
                        const database::CheckedStoreError& failure, std::string_view logPrefix,
                        std::string_view failureText) {
  // Each case answers the request, so a caller must return right after this call and write nothing
  // more. The two cases that go back to the form differ in their text: a refused vehicle shows the
  // store's own message, while a general store failure shows the fixed text and leaves the detail
  // to the log.
  switch (failure.kind) {
    case database::CheckedStoreError::Kind::OwnerGone:
      h.endVanishedSession(w, r);
      return;
    case database::CheckedStoreError::Kind::VehicleRefused:
      RefuseForm(w, r, formPath, failure.error);  // "vehicle does not exist or access denied"
      return;
    case database::CheckedStoreError::Kind::VehicleLookup:
      common::Logf("Error getting vehicle: {}", failure.error.Message());
      InternalError(w);
      return;
    case database::CheckedStoreError::Kind::Store:
      common::Logf("{}: {}", logPrefix, failure.error.Message());
      BackToForm(w, r, formPath, failureText);
      return;
  }
}

}  // namespace

void Handler::AddFuelStopHandler(Response& w, Request& r) {
  const std::uint64_t userID = getCurrentUser(r).first;
  if (userID == 0) return Redirect(w, r, "/login", 303);
  // A post goes on without loading the user record: the checked insertion reports a vanished
  // account itself, and AnswerStoreFailure then ends the session.
  if (r.method == "POST") return handleAddFuelStop(w, r, userID);
  if (r.method != "GET") return Error(w, "Method not allowed", 405);

  const std::optional<models::User> user = loadSignedInUser(w, r, userID);
  // loadSignedInUser has already answered when it gives none, so the handler must stop here.
  if (!user) return;
  auto vehicles = DB().GetVehicles(userID);
  if (!vehicles) {
    common::Logf("Error getting vehicles: {}", vehicles.error().Message());
    return InternalError(w);
  }
  const std::vector<currency::Currency> currencies = currency::SupportedCurrencies();
  // The page receives a pointer to this value, so it has to live until RenderPage returns. A null
  // pointer means that no refused fields came with the address.
  const std::optional<models::FuelStopForm> typed = TypedForm(r);
  RenderPage(w, r,
             pages::AddFuelStopPage(*user, user->Username, *vehicles, currencies, OutcomeOf(r),
                                    typed ? &*typed : nullptr));
}

// Parses the form first, because StopFromForm has no way to report a body that cannot be read;
// such a body gets a plain 400 instead of a return to the form. Success ends in a 303, which makes
// the browser fetch the dashboard with GET, so reloading that page does not post the stop again.
void Handler::handleAddFuelStop(Response& w, Request& r, std::uint64_t userID) {
  if (auto parsed = r.ParseForm(); !parsed) {
    common::Logf("Error parsing form: {}", parsed.error().Message());
    return Error(w, "Bad request", 400);
  }
  std::optional<models::FuelStop> stop = StopFromForm(w, r, *this, "/add", userID);
  if (!stop) return;
  // The vehicle's owner is checked inside the transaction of the insertion.
  if (auto created = DB().CreateFuelStopChecked(*stop); !created) {
    return AnswerStoreFailure(*this, w, r, "/add", created.error(), "Error creating fuel stop",
                              "Failed to save fuel stop");
  }
  Redirect(w, r, "/dashboard?success=Fuel+stop+added+successfully", 303);
}

void Handler::EditFuelStopHandler(Response& w, Request& r) {
  const std::uint64_t userID = getCurrentUser(r).first;
  if (userID == 0) return Redirect(w, r, "/login", 303);
  // The page shows the stored name; a vanished account ends its session.
  const std::optional<models::User> user = loadSignedInUser(w, r, userID);
  if (!user) return;
  // The id is read before GET and POST part, so both work on the same checked value. The route
  // admits digits only; whatever parsePathID still rejects is answered 400.
  const std::optional<std::uint64_t> id = parsePathID(r.Var("id"));
  if (!id) return Error(w, "Invalid ID", 400);
  if (r.method == "POST") return handleEditFuelStop(w, r, *id, userID);
  if (r.method != "GET") return Error(w, "Method not allowed", 405);

  auto stop = DB().GetFuelStopByID(*id, userID);
  if (!stop) {
    common::Logf("Error getting fuel stop: {}", stop.error().Message());
    return InternalError(w);
  }
  // The result has two layers: a failed query is an error and was answered 500 above, while a
  // query that worked but found no stop for this id and user holds none and becomes a 404.
  if (!*stop) return Error(w, "Fuel stop not found", 404);
  auto vehicles = DB().GetVehicles(userID);
  if (!vehicles) {
    common::Logf("Error getting vehicles: {}", vehicles.error().Message());
    return InternalError(w);
  }
  const std::vector<currency::Currency> currencies = currency::SupportedCurrencies();
  const std::optional<models::FuelStopForm> typed = TypedForm(r);
  // The page is given the stored stop and, after a refused edit, the typed values beside it, so
  // the user's changes are not lost.
  RenderPage(w, r,
             pages::EditFuelStopPage(*user, user->Username, **stop, *vehicles, currencies,
                                     OutcomeOf(r), typed ? &*typed : nullptr));
}

void Handler::handleEditFuelStop(Response& w, Request& r, std::uint64_t id, std::uint64_t userID) {
  if (auto parsed = r.ParseForm(); !parsed) {
    common::Logf("Error parsing form: {}", parsed.error().Message());
    return Error(w, "Bad request", 400);
  }
  auto stored = DB().GetFuelStopByID(id, userID);
  if (!stored) {
    common::Logf("Error getting fuel stop: {}", stored.error().Message());
    return InternalError(w);
  }
  if (!*stored) return Error(w, "Fuel stop not found", 404);

  const std::string formPath = EditPath(id);
  std::optional<models::FuelStop> stop = StopFromForm(w, r, *this, formPath, userID);
  if (!stop) return;
  stop->ID = id;
  if (auto updated = DB().UpdateFuelStopChecked(*stop); !updated) {
    return AnswerStoreFailure(*this, w, r, formPath, updated.error(), "Error updating fuel stop",
                              "Failed to update fuel stop");
  }
  Redirect(w, r, "/dashboard?success=Fuel+stop+updated+successfully", 303);
}

void Handler::DeleteFuelStopHandler(Response& w, Request& r) {
  // Deleting takes a post, so merely following a link cannot remove a stop.
  if (r.method != "POST") return Error(w, "Method not allowed", 405);
  const std::uint64_t userID = getCurrentUser(r).first;
  if (userID == 0) return Redirect(w, r, "/login", 303);
  // The record itself is not needed here; the call makes sure that the account still exists before
  // anything is deleted.
  if (!loadSignedInUser(w, r, userID)) return;
  const std::optional<std::uint64_t> id = parsePathID(r.Var("id"));
  if (!id) return Error(w, "Invalid ID", 400);

  // The lookup settles the 404 before the delete runs, so a delete that fails afterwards is
  // reported as a failure and not as a missing stop.
  auto stop = DB().GetFuelStopByID(*id, userID);
  if (!stop) {
    common::Logf("Error getting fuel stop: {}", stop.error().Message());
    return InternalError(w);
  }
  if (!*stop) return Error(w, "Fuel stop not found", 404);
  if (auto deleted = DB().DeleteFuelStop(*id, userID); !deleted) {
    common::Logf("Error deleting fuel stop: {}", deleted.error().Message());
    // There is no form to return to, so the failure text travels to the dashboard in `error`, just
    // as the success text does in `success`.
    return Redirect(w, r, "/dashboard?error=Failed+to+delete+fuel+stop", 303);
  }
  Redirect(w, r, "/dashboard?success=Fuel+stop+deleted+successfully", 303);
}

}  // namespace handlers
