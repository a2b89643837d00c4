// The web layer's types under the names the handlers use.
#pragma once

#include "internal/http/http.h"

namespace handlers {

using http::BodySink;
using http::HandlerFunc;
using http::Request;
using http::Response;

}  // namespace handlers
