/*
 * Runs one table of requests through the check that tells whether a write comes from another
 * origin. Methods that only read pass at once. For the others Sec-Fetch-Site decides if it is
 * there; otherwise Origin is compared with Host, and a request with neither header passes.
 */
#include "internal/http/origin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace http {
namespace {

// One request and the expected verdict. A null header is left out, while an empty string is sent
// as an empty header; the two differ, since an empty Sec-Fetch-Site or Origin counts as
// cross-origin.
struct Case {
  const char* method;
  const char* host;
  const char* fetchSite;  // nullptr: header absent
  const char* origin;     // nullptr: header absent
  bool cross;
};

TEST(CrossOriginWriteTest, Table) {
  const std::vector<Case> cases = {
      // Neither header: scripts and command-line clients.
      {"POST", "127.0.0.1:8081", nullptr, nullptr, false},
      // Sec-Fetch-Site decides when present, whatever Origin says.
      {"POST", "127.0.0.1:8081", "same-origin", nullptr, false},
      {"POST", "127.0.0.1:8081", "none", nullptr, false},
      {"POST", "127.0.0.1:8081", "same-site", nullptr, true},
      {"POST", "127.0.0.1:8081", "cross-site", nullptr, true},
      {"POST", "127.0.0.1:8081", "", nullptr, true},
      {"POST", "127.0.0.1:8081", "Same-Origin", nullptr, true},
      {"POST", "127.0.0.1:8081", "same-origin", "http://evil.example", false},
      {"POST", "127.0.0.1:8081", "cross-site", "http://127.0.0.1:8081", true},
      // Origin against Host: scheme, host and port.
      {"POST", "127.0.0.1:8081", nullptr, "http://127.0.0.1:8081", false},
      {"POST", "127.0.0.1:8081", nullptr, "http://127.0.0.1:8082", true},
      {"POST", "127.0.0.1:8081", nullptr, "http://127.0.0.1", true},
      {"POST", "127.0.0.1:8081", nullptr, "http://localhost:8081", true},
      {"POST", "127.0.0.1:8081", nullptr, "http://127.0.0.1:8081.evil.example", true},
      {"POST", "127.0.0.1:8081", nullptr, "http://user@127.0.0.1:8081", true},
      {"POST", "127.0.0.1:8081", nullptr, "http://127.0.0.1:8081/", true},
      {"POST", "127.0.0.1:8081", nullptr, "null", true},
      {"POST", "127.0.0.1:8081", nullptr, "", true},
      {"POST", "127.0.0.1:8081", nullptr, "ftp://127.0.0.1:8081", true},
      {"POST", "", nullptr, "http://127.0.0.1:8081", true},
      {"POST", "Example.COM", nullptr, "http://example.com", false},
      {"POST", "example.com:80", nullptr, "http://example.com", false},
      {"POST", "example.com", nullptr, "https://example.com", false},
      {"POST", "example.com", nullptr, "https://example.com:443", false},
      {"POST", "example.com", nullptr, "https://example.com:8443", true},
      {"POST", "example.com:443", nullptr, "http://example.com", true},
      {"POST", "[::1]:8081", nullptr, "http://[::1]:8081", false},
      {"POST", "[::1]:8081", nullptr, "http://[::1]:8082", true},
      {"POST", "[::1]", nullptr, "http://[::1]", false},
      {"POST", "example.com:x", nullptr, "http://example.com", true},
      // Every method that may change state is checked; safe ones never.
      {"PUT", "a:1", "cross-site", nullptr, true},
      {"DELETE", "a:1", "cross-site", nullptr, true},
      {"PATCH", "a:1", nullptr, "http://b:1", true},
      {"GET", "a:1", "cross-site", "http://b:1", false},
      {"HEAD", "a:1", "cross-site", nullptr, false},
      {"OPTIONS", "a:1", "cross-site", nullptr, false},
  };
  for (const Case& c : cases) {
    // Names the failing row in the output. The null checks are needed because appending a null
    // pointer to a std::string is undefined.
    SCOPED_TRACE(std::string(c.method) + " Host=" + c.host + " Sec-Fetch-Site=" +
                 (c.fetchSite ? c.fetchSite : "-") + " Origin=" + (c.origin ? c.origin : "-"));
    Request r;
    r.method = c.method;
    r.headers.Add("Host", c.host);
    if (c.fetchSite) r.headers.Add("Sec-Fetch-Site", c.fetchSite);
    if (c.origin) r.headers.Add("Origin", c.origin);
    EXPECT_EQ(CrossOriginWrite(r), c.cross);
  }
}

}  // namespace
}  // namespace http
