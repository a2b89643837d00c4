// The data and helper functions both engines get in the differential test:
// typed JSON (see README.md) read as template values, and the functions the
// reference program defines alike.
#pragma once

#include <string>

#include "classic/template/template.h"

// Throws nlohmann::json::parse_error on text that is not JSON.
tmpl::Value CaseData(const std::string& json);
tmpl::FuncMap CaseFuncs();
