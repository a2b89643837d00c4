/*
 * Checks the exact Set-Cookie text for setting and clearing the classic session cookie. The
 * formatting function takes the time as an argument and can be compared whole; the setter is given
 * no time, so its test leaves the date out.
 */
#include "internal/auth/classic_cookie.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Stands in for a response: AddHeader is the one member the cookie functions need here.
struct FakeResponse {
  std::vector<std::pair<std::string, std::string>> headers;
  void AddHeader(std::string_view name, std::string value) { headers.emplace_back(name, value); }
};

TEST(ClassicCookie, ExpiresADayAfterNowWithSameSiteLax) {
  // The last argument is an offset of 3600 seconds, so 10:30:05 local is 09:30:05 GMT, and the
  // cookie expires a day after that.
  const auto now = common::FromCivil(2024, 3, 1, 10, 30, 5, 0, 3600);
  EXPECT_EQ(
      auth::ClassicSessionCookie("ab12", now),
      "session_id=ab12; Path=/; Expires=Sat, 02 Mar 2024 09:30:05 GMT; HttpOnly; SameSite=Lax");
}

TEST(ClassicCookie, ClearedCookieExpiresAtTheEpoch) {
  FakeResponse w;
  auth::ClearSessionCookie(w);
  ASSERT_EQ(w.headers.size(), 1u);
  EXPECT_EQ(w.headers[0].first, "Set-Cookie");
  EXPECT_EQ(w.headers[0].second,
            "session_id=; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT; HttpOnly; SameSite=Lax");
}

TEST(ClassicCookie, SetAddsOneHeaderWithTheId) {
  FakeResponse w;
  auth::SetSessionCookie(w, std::string(64, 'a'));
  ASSERT_EQ(w.headers.size(), 1u);
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // test.
  EXPECT_EQ(
      w.headers[0].second.rfind("session_id=" + std::string(64, 'a') + "; Path=/; Expires=", 0),
      0u);
  EXPECT_NE(w.headers[0].second.find("GMT; HttpOnly; SameSite=Lax"), std::string::npos);
}

}  // namespace
