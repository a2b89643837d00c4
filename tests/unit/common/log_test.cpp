// The process log on standard error.
#include "internal/common/log.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "internal/common/text.h"

namespace common {
namespace {

// Values and line breaks are kept apart: breaks in a passed value turn visible, breaks in the
// caller's own text stay.
TEST(Log, NoValueStartsALine) {
  ::testing::internal::CaptureStderr();
  Logf("Error parsing date: {}", "2024-13-01\n2026/12/26 11:11:11 FORGED\x1b[2J");
  Log("ends with its own newline\n");
  // LogLines keeps real newlines, so a value joined into its text must go through EscapeControl
  // first.
  LogLines("Listing:\n  Path: " + EscapeControl("a\nb") + "\x1b");
  const std::string out = ::testing::internal::GetCapturedStderr();
  // One timestamp per call, not per line.
  const std::regex entry(
      "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d Error parsing date: "
      "2024-13-01\\\\n2026/12/26 11:11:11 FORGED\\\\x1b\\[2J\n"
      "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d ends with its own newline\n"
      "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d Listing:\n  Path: a\\\\nb\\\\x1b\n");
  EXPECT_TRUE(std::regex_match(out, entry)) << out;
}

}  // namespace
}  // namespace common
