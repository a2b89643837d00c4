// Drop-down fields: the generic Select/Option pair and the ready-made selects
// for a currency, one of the user's vehicles and a fuel type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/currency/currency.h"
#include "internal/models/models.h"
#include "internal/views/components/frame.h"

namespace components {

// <select class="form-select" name id [required]> holding its options. Wrapper.
struct Select {
  Select(std::string name, bool required) : name(std::move(name)), required(required) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;

  std::string name;
  bool required;
};

struct Option {
  Option(std::string value, std::string text, bool selected)
      : value(std::move(value)), text(std::move(text)), selected(selected) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;

  std::string value;
  std::string text;
  bool selected;
};

// Never required. Option texts read "€ EUR - Euro". The list is read by
// reference and must outlive the render.
struct CurrencySelect {
  CurrencySelect(std::string name, std::string selectedCurrency,
                 const std::vector<currency::Currency>& currencies)
      : name(std::move(name)),
        selectedCurrency(std::move(selectedCurrency)),
        currencies(&currencies) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;

  std::string name;
  std::string selectedCurrency;
  const std::vector<currency::Currency>* currencies;
};

// Option texts read "Name (PLATE)" or "Name". The list is read by reference and
// must outlive the render.
struct VehicleSelect {
  VehicleSelect(std::string name, std::uint64_t selectedVehicleID,
                const std::vector<models::Vehicle>& vehicles, bool required)
      : name(std::move(name)),
        selectedVehicleID(selectedVehicleID),
        vehicles(&vehicles),
        required(required) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;

  std::string name;
  std::uint64_t selectedVehicleID;
  const std::vector<models::Vehicle>* vehicles;
  bool required;
};

struct FuelTypeSelect {
  FuelTypeSelect(std::string name, std::string selectedFuelType, bool required)
      : name(std::move(name)), selectedFuelType(std::move(selectedFuelType)), required(required) {}
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;

  std::string name;
  std::string selectedFuelType;
  bool required;
};

// The fuel types FuelTypeSelect offers, in order: value and shown text.
struct FuelTypeChoice {
  std::string_view value;
  std::string_view text;
};
const std::vector<FuelTypeChoice>& FuelTypes();

}  // namespace components
