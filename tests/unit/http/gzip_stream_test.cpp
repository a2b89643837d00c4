/*
 * Compresses generated pages with GzipStream and unpacks the result with the blackbox helpers to
 * compare bytes. Compress appends to the caller's string, so one stream and one string go together
 * from the first piece to the last. The call with true ends the member; until then Gunzip gives
 * nullopt, though GunzipSoFar can already read what is out.
 */
#include "internal/http/gzip_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/blackbox/blackbox.h"

namespace http {
namespace {

// Table rows like a long page's, with numbers, so parts out of order differ.
std::string Page(std::size_t bytes) {
  std::string page;
  for (int i = 0; page.size() < bytes; ++i) {
    page += "<tr><td>" + std::to_string(i * 7919 % 100003) + "</td><td>Station</td></tr>\n";
  }
  // The loop stops at or past the size, so the last row is cut to give exactly the bytes asked
  // for.
  page.resize(bytes);
  return page;
}

TEST(GzipStreamTest, PiecesOfAnySizeMakeOneMemberOfTheSameBytes) {
  const std::string page = Page(300000);
  for (std::size_t piece : {1ul, 7ul, 1000ul, 4096ul, 65535ul, 65536ul, 65537ul, 300000ul}) {
    GzipStream gzip;
    std::string packed;
    for (std::size_t at = 0; at < page.size(); at += piece) {
      gzip.Compress(std::string_view(page).substr(at, piece), false, packed);
    }
    gzip.Compress("", true, packed);
    EXPECT_EQ(blackbox::Gunzip(packed), page) << "pieces of " << piece;
  }
}

TEST(GzipStreamTest, EveryPieceCanBeReadAsSoonAsItIsOut) {
  const std::string page = Page(200000);
  GzipStream gzip;
  std::string packed;
  for (std::size_t at = 0; at < page.size(); at += 65536) {
    gzip.Compress(std::string_view(page).substr(at, 65536), false, packed);
    // The last piece starts at 196608 and substr stops at the page's end, so the final comparison
    // covers all 200000 bytes.
    EXPECT_EQ(blackbox::GunzipSoFar(packed), page.substr(0, at + 65536));
  }
  EXPECT_EQ(blackbox::Gunzip(packed), std::nullopt);  // not ended yet
}

TEST(GzipStreamTest, LastPieceEndsTheMember) {
  const std::vector<std::string> bodies = {"", "a", Page(65536), Page(1u << 20)};
  for (const std::string& body : bodies) {
    GzipStream gzip;
    std::string packed;
    gzip.Compress(body, true, packed);
    EXPECT_EQ(blackbox::Gunzip(packed), body) << body.size() << " bytes";
  }
}

}  // namespace
}  // namespace http
