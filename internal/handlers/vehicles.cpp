// The vehicle pages and forms: list, add, edit and delete a user's vehicles.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "internal/common/log.h"
#include "internal/common/text.h"
#include "internal/database/database.h"
#include "internal/handlers/form_echo.h"
#include "internal/handlers/fuel_stop_form.h"
#include "internal/handlers/handler.h"
#include "internal/handlers/render.h"
#include "internal/models/bounds.h"
#include "internal/views/pages/vehicles.h"

namespace handlers {
namespace {

// The earliest year the form accepts; a year of 0 bypasses the range check altogether.
constexpr std::int64_t kMinVehicleYear = 1900;

// The user's vehicle `id`; none (answered already: 500 when the lookup
// fails, 404 when there is no such vehicle of the user).
std::optional<models::Vehicle> LoadVehicle(Response& w, database::DB& db, std::uint64_t id,
                                           std::uint64_t userID) {
  auto vehicle = db.GetVehicleByID(id, userID);
  if (!vehicle) {
    common::Logf("Error getting vehicle: {}", vehicle.error().Message());
    InternalError(w);
    return std::nullopt;
  }
  // No return is needed after the error: the empty optional is passed on, and that tells the
  // caller to stop.
  if (!vehicle->has_value()) Error(w, "Vehicle not found", 404);
  return std::move(*vehicle);
}

// The posted vehicle form, field by field; the form is already parsed.
models::VehicleForm readVehicleForm(Request& r) {
  models::VehicleForm form;
  form.Name = std::string(common::TrimSpace(r.FormValue("name")));
  form.Make = std::string(common::TrimSpace(r.FormValue("make")));
  form.Model = std::string(common::TrimSpace(r.FormValue("model")));
  form.LicensePlate = std::string(common::TrimSpace(r.FormValue("license_plate")));
  form.FuelType = r.FormValue("fuel_type");
  form.Notes = r.FormValue("notes");
  // Browsers leave an unchecked box out of the post, so anything other than "on", a missing field
  // included, counts as inactive.
  form.IsActive = r.FormValue("is_active") == "on";
  form.Year = parseInt(r.FormValue("year"));
  return form;
}

// The posted fields a refused form carries back to its page.
constexpr std::string_view kFormKeys[] = {"name", "license_plate", "make",      "model",
                                          "year", "fuel_type",     "is_active", "notes"};

// A refused post goes back to its form with `text` and the fields as posted.
void BackToForm(Response& w, Request& r, std::string_view formPath, std::string_view text) {
  // Uses the same key list as TypedVehicle, which reads the fields back on the form page. A new
  // form field has to be added to kFormKeys, or its value is not carried through a refusal.
  RefuseWithForm(w, r, formPath, text, kFormKeys);
}

// What the user typed into a refused form, when the page's address carries it.
std::optional<models::Vehicle> TypedVehicle(Request& r, std::uint64_t userID) {
  if (!CarriesForm(r, kFormKeys)) return std::nullopt;
  // The result has the owner but not the id of an edited vehicle, which only the path knows;
  // EditVehicleHandler fills it in.
  return readVehicleForm(r).ToVehicle(userID);
}

std::string EditPath(std::uint64_t id) {
  return fmt::format("/vehicles/edit/{}", id);
}

}  // namespace

// Required fields are checked first, in a fixed order, and the upper bounds last, so the first
// failure decides the message. The minimum of 2 for the name counts bytes. Names arrive already
// trimmed from readVehicleForm, so one made of blanks is refused as empty.
common::Status Handler::validateVehicleForm(const models::VehicleForm& form,
                                            const common::Time& now) const {
  if (form.Name.empty()) return common::Fail("Vehicle name is required");
  if (form.Name.size() < 2) return common::Fail("Vehicle name must be at least 2 characters long");
  if (form.Make.empty()) return common::Fail("Vehicle make is required");
  if (form.Model.empty()) return common::Fail("Vehicle model is required");
  if (form.FuelType.empty()) return common::Fail("Fuel type is required");
  // Next year's models are sold from the autumn on.
  const std::int64_t latest = common::ToCivil(now).year + 1;
  // Zero stands for no year and passes. With `now` in 2030 the latest year is 2031, so 1900 and
  // 2031 are accepted while 1899 and 2032 are refused.
  if (form.Year != 0 && (form.Year < kMinVehicleYear || form.Year > latest)) {
    return common::Fail(fmt::format("Year must be between {} and {}", kMinVehicleYear, latest));
  }
  return models::CheckTextBounds({{"License plate", form.LicensePlate, models::kMaxPlateBytes},
                                  {"Notes", form.Notes, models::kMaxVehicleNotesBytes},
                                  {"Vehicle name", form.Name},
                                  {"Vehicle make", form.Make},
                                  {"Vehicle model", form.Model},
                                  {"Fuel type", form.FuelType}});
}

void Handler::VehiclesHandler(Response& w, Request& r) {
  const auto [userID, username] = getCurrentUser(r);
  if (userID == 0) {
    Redirect(w, r, "/login", 303);
    return;
  }
  // Only a failed lookup stops the page. A lookup that finds no user is let through, and the page
  // then receives a null record.
  auto user = db_.GetUserByID(userID);
  if (!user) {
    common::Logf("Error getting user: {}", user.error().Message());
    InternalError(w);
    return;
  }
  auto vehicles = db_.GetVehicles(userID);
  if (!vehicles) {
    common::Logf("Error getting vehicles: {}", vehicles.error().Message());
    InternalError(w);
    return;
  }
  // The session's name, not the stored one: it changes only at the next sign-in.
  const models::User* record = user->has_value() ? &**user : nullptr;
  // `record` points into `user`, which is still alive here because RenderPage finishes rendering
  // before it returns. The vehicles are moved into the page and must not be used afterwards.
  RenderPage(w, r, pages::VehiclesPage(record, username, std::move(*vehicles), OutcomeOf(r)));
}

// The sign-in check comes before the method check, so a visitor without a session is sent to the
// login page whatever the method.
void Handler::AddVehicleHandler(Response& w, Request& r) {
  const std::uint64_t userID = getCurrentUser(r).first;
  if (userID == 0) {
    Redirect(w, r, "/login", 303);
    return;
  }
  if (r.method == "POST") {
    handleAddVehicle(w, r, userID);
    return;
  }
  if (r.method != "GET") {
    Error(w, "Method not allowed", 405);
    return;
  }
  const std::optional<models::User> user = loadSignedInUser(w, r, userID);
  if (!user) return;
  // A first visit has no typed vehicle and shows an empty form. After a refused post the address
  // carries the fields, and they are filled in again next to the error text.
  RenderPage(w, r,
             pages::AddVehiclePage(&*user, user->Username, OutcomeOf(r), TypedVehicle(r, userID)));
}

void Handler::handleAddVehicle(Response& w, Request& r, std::uint64_t userID) {
  // Run for its check alone: when the account is gone or cannot be read, the request is already
  // answered and nothing may be written after it.
  if (!loadSignedInUser(w, r, userID)) return;
  if (auto parsed = r.ParseForm(); !parsed) {
    common::Logf("Error parsing form: {}", parsed.error().Message());
    Error(w, "Bad request", 400);
    return;
  }
  // Has to follow ParseForm, which makes the posted fields available to FormValue.
  const models::VehicleForm form = readVehicleForm(r);
  if (auto valid = validateVehicleForm(form); !valid) {
    common::Logf("Validation error: {}", valid.error().Message());
    BackToForm(w, r, "/vehicles/add", valid.error().Message());
    return;
  }
  models::Vehicle vehicle = form.ToVehicle(userID);
  // The owner is looked at again during the insert because the account can disappear after the
  // check at the top. The root of the error is compared, so context wrapped around it does not
  // hide the cause, and this case is handled before the general failure.
  if (auto created = db_.CreateVehicleChecked(vehicle); !created) {
    // Deleted since the check above: the deletion ends the session as well.
    if (created.error().Root().Text() == database::kOwnerGone) return endVanishedSession(w, r);
    common::Logf("Error creating vehicle: {}", created.error().Message());
    // The user gets a fixed text while the database's own message goes to the log; the typed
    // fields survive, so the form can be sent again.
    BackToForm(w, r, "/vehicles/add", "Failed to create vehicle");
    return;
  }
  Redirect(w, r, "/vehicles?success=Vehicle+added+successfully", 303);
}

void Handler::EditVehicleHandler(Response& w, Request& r) {
  const std::uint64_t userID = getCurrentUser(r).first;
  if (userID == 0) {
    Redirect(w, r, "/login", 303);
    return;
  }
  // Parsed before the method is looked at, so a malformed id gets 400 for a GET and a POST alike.
  const auto id = parsePathID(r.Var("id"));
  if (!id) {
    Error(w, "Invalid ID", 400);
    return;
  }
  if (r.method == "POST") {
    handleEditVehicle(w, r, *id, userID);
    return;
  }
  if (r.method != "GET") {
    Error(w, "Method not allowed", 405);
    return;
  }
  // Loaded even when typed values will replace it on the page: the lookup is what confirms that
  // the vehicle exists and belongs to this user.
  std::optional<models::Vehicle> vehicle = LoadVehicle(w, db_, *id, userID);
  if (!vehicle) return;
  const std::optional<models::User> user = loadSignedInUser(w, r, userID);
  if (!user) return;
  std::optional<models::Vehicle> typed = TypedVehicle(r, userID);
  // Takes the id from the path, so the redisplayed form still refers to the vehicle being edited.
  if (typed) typed->ID = *id;
  RenderPage(w, r,
             pages::EditVehiclePage(&*user, user->Username, typed ? std::move(*typed) : *vehicle,
                                    OutcomeOf(r)));
}

// Account, form, vehicle and field rules are checked in that order, and each step answers for
// itself when it fails. Only when all have passed is the record built and written.
void Handler::handleEditVehicle(Response& w, Request& r, std::uint64_t id, std::uint64_t userID) {
  if (!loadSignedInUser(w, r, userID)) return;
  if (auto parsed = r.ParseForm(); !parsed) {
    common::Logf("Error parsing form: {}", parsed.error().Message());
    Error(w, "Bad request", 400);
    return;
  }
  // Comes before validation, because a refusal sends the browser back to the edit page, which
  // would itself answer 404 for a vehicle that is not there.
  if (!LoadVehicle(w, db_, id, userID)) return;
  const models::VehicleForm form = readVehicleForm(r);
  if (auto valid = validateVehicleForm(form); !valid) {
    common::Logf("Validation error: {}", valid.error().Message());
    BackToForm(w, r, EditPath(id), valid.error().Message());
    return;
  }
  // Every field comes from the form; the update keeps the id and the creation time.
  models::Vehicle vehicle = form.ToVehicle(userID);
  // ToVehicle is given only the user's id, so the vehicle's own id must be set before the update
  // can refer to the right one.
  vehicle.ID = id;
  if (auto updated = db_.UpdateVehicle(vehicle); !updated) {
    common::Logf("Error updating vehicle: {}", updated.error().Message());
    BackToForm(w, r, EditPath(id), "Failed to update vehicle");
    return;
  }
  Redirect(w, r, "/vehicles?success=Vehicle+updated+successfully", 303);
}

// Here the method is checked before the sign-in, so a GET gets 405 even without a session and
// following a plain link cannot delete anything.
void Handler::DeleteVehicleHandler(Response& w, Request& r) {
  if (r.method != "POST") {
    Error(w, "Method not allowed", 405);
    return;
  }
  const std::uint64_t userID = getCurrentUser(r).first;
  if (userID == 0) {
    Redirect(w, r, "/login", 303);
    return;
  }
  const auto id = parsePathID(r.Var("id"));
  if (!id) {
    Error(w, "Invalid ID", 400);
    return;
  }
  // Each of the two calls writes its own answer when it fails. The `||` stops after the first
  // failure, so the second call cannot write another answer over it.
  if (!loadSignedInUser(w, r, userID) || !LoadVehicle(w, db_, *id, userID)) return;
  // The reason of a refusal (fuel stops still use the vehicle) goes only to the log.
  if (auto deleted = db_.DeleteVehicle(*id, userID); !deleted) {
    common::Logf("Error deleting vehicle: {}", deleted.error().Message());
    Redirect(w, r, "/vehicles?error=Failed+to+delete+vehicle", 303);
    return;
  }
  Redirect(w, r, "/vehicles?success=Vehicle+deleted+successfully", 303);
}

}  // namespace handlers
