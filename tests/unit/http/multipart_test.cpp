/*
 * Builds upload requests by hand and parses them with ParseMultipartForm, then looks parts up by
 * name with FindFormPart. One body serves both tests: it parses under its own boundary and is
 * refused once the header, the boundary or its end no longer fits.
 */
#include "internal/http/multipart.h"

#include <gtest/gtest.h>

#include <string>

namespace http {
namespace {

Request Upload(std::string contentType, std::string body) {
  Request r;
  r.method = "POST";
  r.headers.Set("Content-Type", std::move(contentType));
  r.body = std::move(body);
  return r;
}

const std::string kBody =
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"note\"\r\n\r\n"
    "hello\r\n"
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"csv_file\"; filename=\"a.csv\"\r\n"
    "Content-Type: text/csv\r\n\r\n"
    "a,b\r\n1,2\r\n\r\n"
    "--XyZ--\r\n";

TEST(MultipartTest, ReadsNamedPartsAndFiles) {
  const Request r = Upload("multipart/form-data; boundary=XyZ", kBody);  // the parts view its body
  auto parts = ParseMultipartForm(r);
  ASSERT_TRUE(parts) << parts.error().Message();
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0].name, "note");
  EXPECT_EQ((*parts)[0].filename, "");
  EXPECT_EQ((*parts)[1].filename, "a.csv");
  // The line break before a boundary belongs to the boundary. The file's text is followed by two,
  // so one stays in the content and one goes.
  EXPECT_EQ(FindFormPart(*parts, "csv_file"), "a,b\r\n1,2\r\n");
  EXPECT_EQ(FindFormPart(*parts, "note"), "hello");
  EXPECT_FALSE(FindFormPart(*parts, "other"));
}

TEST(MultipartTest, RefusesWhatIsNotAWellFormedUpload) {
  // Cutting 9 bytes removes exactly the closing "--XyZ--" and its line break. The last case is
  // well formed up to its end and fails by its size.
  const struct {
    std::string type;
    std::string body;
  } cases[] = {
      {"application/x-www-form-urlencoded", "csv_file=a.csv"},
      {"multipart/form-data", kBody},                                            // no boundary
      {"multipart/form-data; boundary=Other", kBody},                            // not found
      {"multipart/form-data; boundary=XyZ", kBody.substr(0, kBody.size() - 9)},  // no end
      {"multipart/form-data; boundary=XyZ",
       "--XyZ\r\nContent-Type: text/plain\r\n\r\nx\r\n--XyZ--\r\n"},  // no disposition
      {"multipart/form-data; boundary=XyZ", kBody + std::string(kMaxMultipartBytes, 'x')},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ParseMultipartForm(Upload(c.type, c.body))) << c.type << "\n" << c.body.size();
  }
}

}  // namespace
}  // namespace http
