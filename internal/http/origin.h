// Where a request comes from. Cookies with SameSite stop other sites, not
// other origins of the same site (another port of the same host), so every
// request that may change state must come from our own origin.
#pragma once

#include "internal/http/http.h"

namespace http {

// True for a request that may change state (any method but GET, HEAD,
// OPTIONS and TRACE) sent by a page of another origin: "Sec-Fetch-Site" is
// present and is neither "same-origin" nor "none", or, without it, "Origin"
// is present and differs in scheme, host or port from "Host". Requests with
// neither header (scripts, command-line clients) are not cross-origin.
bool CrossOriginWrite(const Request& r);

}  // namespace http
