// Readers behind the database settings, reachable by tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/database/config.h"

namespace database {

// Applies the "DB_" variables to `cfg`; the log level from the environment
// replaces the record's only when it is not silent.
Config mergeWithEnvVars(Config cfg);

// The variable's value, or `fallback` when it is unset, empty or does not parse.
std::int64_t getEnvInt(const char* name, std::int64_t fallback);
common::Duration getEnvDuration(const char* name, common::Duration fallback);
bool getEnvBool(const char* name, bool fallback);

// "DB_DEBUG" true gives info; "ENV" development/dev warn, test/testing
// silent; else "DB_LOG_LEVEL" spelled exactly silent, error, warn or info.
LogLevel getLogLevel();
// A level name in any case: info, warn or warning, error; anything else silent.
LogLevel getLogLevelFromString(std::string_view name);

}  // namespace database
