// A refused form's fields travelling back to the form in the redirect.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "internal/handlers/form_echo.h"

namespace handlers {
namespace {

// The order here is the order of the fields in the redirect, whatever order they were posted in.
constexpr std::string_view kKeys[] = {"name", "notes", "is_active"};

Request Post(std::string body, std::string query = "") {
  Request r;
  r.method = "POST";
  r.path = "/form";
  r.raw_query = std::move(query);
  r.headers.Set("Content-Type", "application/x-www-form-urlencoded");
  r.body = std::move(body);
  return r;
}

std::string Target(Request r, std::string_view text) {
  Response w;
  RefuseWithForm(w, r, "/form", text, kKeys);
  EXPECT_EQ(w.status, 303);
  return w.Header("Location");
}

TEST(RefuseWithForm, ErrorFirstThenThePostedFieldsInKeyOrder) {
  struct Case {
    std::string body, query, want;
  };
  // In the second case notes is posted before name but comes out after it, and other is dropped
  // because it is not in kKeys. In the last, name is taken from the body, is_active is filled in
  // from the query, and the old error is not carried along.
  const Case cases[] = {
      {"", "", "/form?error=No+way%21"},
      {"notes=a%26b&name=Van+%3C2%3E&other=x", "",
       "/form?error=No+way%21&name=Van+%3C2%3E&notes=a%26b"},
      // Absent keys stay absent; an empty value is carried.
      {"name=", "", "/form?error=No+way%21&name="},
      // The body comes before the page address's own query.
      {"name=new", "error=old&name=old&is_active=on",
       "/form?error=No+way%21&name=new&is_active=on"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Target(Post(c.body, c.query), "No way!"), c.want) << c.body;
  }
}

TEST(RefuseWithForm, FieldsThatDoNotFitAreLeftOut) {
  // The notes alone are as long as the whole target may be, so they can never fit beside the path
  // and the error. Leaving them out must not stop the later, shorter is_active from being added.
  const std::string notes(kMaxEchoTarget, 'n');
  const std::string target = Target(Post("name=Van&notes=" + notes + "&is_active=on"), "Too long");
  EXPECT_EQ(target, "/form?error=Too+long&name=Van&is_active=on");
  EXPECT_LE(target.size(), kMaxEchoTarget);
}

TEST(CarriesForm, AnyKeyInTheQuery) {
  const auto get = [](std::string query) {
    Request r;
    r.method = "GET";
    r.raw_query = std::move(query);
    return r;
  };
  Request none = get("error=x&success=y");
  // A key with an empty value still counts as carried; error and success do not, as they are not
  // in kKeys.
  Request one = get("error=x&notes=");
  EXPECT_FALSE(CarriesForm(none, kKeys));
  EXPECT_TRUE(CarriesForm(one, kKeys));
}

}  // namespace
}  // namespace handlers
