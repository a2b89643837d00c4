// The settings page of a signed-in user and its browser script.
#pragma once

#include <string>
#include <vector>

#include "internal/currency/currency.h"
#include "internal/models/models.h"
#include "internal/views/components/frame.h"

namespace pages {

// Profile, preferences, password, data and account cards, the account summary
// and quick links; the two texts show as alerts when not empty, success first.
// The arguments are copied.
components::ViewComponent SettingsPage(const models::User& user, std::string username,
                                       std::vector<currency::Currency> currencies,
                                       std::string successMessage, std::string errorMessage);

// Defines confirmClearData, confirmDeleteAccount and togglePassword on the
// page's window and sets up tooltips and file-name labels.
components::PageScript SettingsScript();

}  // namespace pages
