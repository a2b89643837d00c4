// Pieces of the application configuration that tests reach directly.
#pragma once

#include "internal/config/loader.h"

namespace config {

// Registers the built-in defaults of every key, in the order of the record.
void setDefaults(Loader& loader);

}  // namespace config
