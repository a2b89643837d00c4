#include "internal/http/gzip_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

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
  page.resize(bytes);
  return page;
}

// What a client can read from the member's bytes so far, end or no end.
std::string InflateSoFar(const std::string& packed) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  char buf[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_SYNC_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
    if (z.avail_in == 0 && z.avail_out > 0) break;
  }
  inflateEnd(&z);
  return out;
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
    EXPECT_EQ(InflateSoFar(packed), page.substr(0, at + 65536));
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
