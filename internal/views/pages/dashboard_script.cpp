// The browser script of the dashboard: the filter buttons and the delete
// confirmation of the fuel-stop table.
#include <string_view>

#include "internal/views/pages/dashboard.h"

namespace pages {
namespace {

constexpr std::string_view kScriptName = "dashboardScript";

// Global, because the page's onclick and onsubmit attributes call them by name.
constexpr std::string_view kScriptBody = R"JS(
  window.applyFilters = function () {
    var params = new URLSearchParams();
    var pick = function (selector, key) {
      var el = document.querySelector(selector);
      if (el && el.value !== '') params.append(key, el.value);
    };
    pick('select[name="vehicle_id"]', 'vehicle_id');
    pick('select[name="fuel_type"]', 'fuel_type');
    pick('input[name="date_from"]', 'date_from');
    pick('input[name="date_to"]', 'date_to');
    window.location.href = '/dashboard?' + params.toString();
  };

  window.clearFilters = function () {
    window.location.href = '/dashboard';
  };

  window.confirmDelete = function (form) {
    var itemName = form.getAttribute('data-item');
    return window.confirm('Are you sure you want to delete this ' + itemName +
                          '? This action cannot be undone.');
  };
)JS";

}  // namespace

components::PageScript DashboardScript() {
  return components::NewPageScript(kScriptName, {}, kScriptBody);
}

}  // namespace pages
