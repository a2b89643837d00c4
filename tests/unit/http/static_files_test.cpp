/*
 * Serves a small directory tree through a Router and FileServer and checks the whole Response:
 * status, headers, and the body or the file part that stands in for it. The fixture writes the
 * tree anew for each test, with one fixed modification time, so that dates can be compared as
 * text. Requests go in through Get, which calls the router directly with no socket between. The
 * last two tests call ParseRange and TypeByExtension alone and need no tree.
 */
#include "internal/http/static_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "internal/http/router.h"
#include "internal/http/serve_content.h"

namespace http {
namespace {
namespace fs = std::filesystem;

constexpr const char* kModified = "Wed, 01 May 2024 12:00:00 GMT";
// These are 25 bytes, with offsets 0 to 24; the range tests count on "body" at 0 to 3 and "{ col"
// at 5 to 9.
const std::string kCSS = "body { color: #123456; }\n";

// Owns a temporary directory for the length of one test. The served root is one level below it, so
// there is room for files that must stay out of reach.
class StaticFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it picked over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/pw-static-XXXXXX";
    base_ = mkdtemp(tmpl);
    root_ = base_ + "/static";
    fs::create_directories(root_ + "/sub");
    fs::create_directories(root_ + "/list/inner");
    Write(root_ + "/style.css", kCSS);
    Write(root_ + "/sub/index.html", "<p>index</p>");
    // This name holds characters that are special in HTML, in an attribute or in a URL; the
    // listing test expects each escaped.
    Write(root_ + "/list/<b>&\"x'.txt", "x");
    Write(root_ + "/list/a:b", "x");
    Write(root_ + "/notes", "plain words\n");
    Write(root_ + "/page", "  <HTML><body>hi</body></HTML>");
    // The length is given because the content holds a zero byte, where a plain literal would end.
    Write(root_ + "/data", std::string("\x01\x02\x03\x00", 4));
    Write(root_ + "/empty.txt", "");
    // Ten bytes over kSendFileMin, so that the whole file and the part from byte 5 on are both
    // still large enough to be sent from disk.
    Write(root_ + "/big.txt", std::string(kSendFileMin + 10, 'b'));
    Write(base_ + "/outside.txt", "secret");
    // Link targets are relative to the directory holding the link: the first leads out of the
    // root, the second stays in it, and "up" is the root's own parent.
    fs::create_symlink("../outside.txt", root_ + "/link_out");
    fs::create_symlink("style.css", root_ + "/link_in");
    fs::create_directory_symlink("..", root_ + "/up");
    // A sibling whose name begins with the root's: outside all the same.
    fs::create_directories(base_ + "/static-private");
    Write(base_ + "/static-private/secret.txt", "secret");
    fs::create_directory_symlink("../static-private", root_ + "/private");
    router_.HandlePrefix("/static/", StripPrefix("/static/", FileServer(root_)));
  }
  // remove_all deletes the links themselves and doesn't follow them, so "up" can't lead it round
  // in a circle.
  void TearDown() override { fs::remove_all(base_); }

  static void Write(const std::string& path, const std::string& content) {
    // The stream is a temporary, closed at the end of this statement. The time has to be set after
    // that, since writing out the content would change it again.
    std::ofstream(path, std::ios::binary) << content;
    // A fixed modification time: 2024-05-01 12:00:00 UTC.
    timespec times[2] = {{1714564800, 0}, {1714564800, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  }

  // Sends one request through the router and returns what it answered. The path is taken as
  // already decoded, and anything after "?" moves to raw_query.
  Response Get(std::string path, std::vector<std::pair<std::string, std::string>> headers = {},
               std::string method = "GET") {
    Request r;
    r.method = std::move(method);
    r.path = std::move(path);
    const auto q = r.path.find('?');
    if (q != std::string::npos) {
      // The query has to be copied out before the path is shortened.
      r.raw_query = r.path.substr(q + 1);
      r.path.resize(q);
    }
    for (auto& [k, v] : headers) r.headers.Add(k, v);
    Response w;
    router_.ServeHTTP(w, r);
    return w;
  }

  std::string base_, root_;
  Router router_;
};

TEST_F(StaticFilesTest, ServesAFileWithTypeDateAndLength) {
  Response w = Get("/static/style.css");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.body, kCSS);
  EXPECT_EQ(w.Header("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(w.Header("Last-Modified"), kModified);
  EXPECT_EQ(w.Header("Accept-Ranges"), "bytes");
  EXPECT_EQ(w.Header("Content-Length"), std::to_string(kCSS.size()));
  EXPECT_EQ(Get("/static/style.css", {}, "POST").status, 200) << "any method";
}

// None of these names has an extension, so the type comes from the content. "page" is HTML despite
// the leading blanks and the capital letters in its tag.
TEST_F(StaticFilesTest, ContentTypeSniffedWithoutExtension) {
  EXPECT_EQ(Get("/static/notes").Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(Get("/static/page").Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(Get("/static/data").Header("Content-Type"), "application/octet-stream");
}

TEST_F(StaticFilesTest, ConditionalRequests) {
  struct Case {
    std::string header, value, method;
    int status;
  };
  // The dates lie around the file's own 12:00:00: the same second or a later one means not
  // modified, one second earlier means send it. A date that can't be read is ignored, and so is
  // If-Modified-Since on a POST. "*" matches since the file exists; the tag "abc" doesn't match,
  // which gives 200 for If-None-Match but 412 for If-Match.
  const std::vector<Case> cases = {
      {"If-Modified-Since", kModified, "GET", 304},
      {"If-Modified-Since", "Wed, 01 May 2024 13:00:00 GMT", "GET", 304},
      {"If-Modified-Since", "Wed, 01 May 2024 11:59:59 GMT", "GET", 200},
      {"If-Modified-Since", "not a date", "GET", 200},
      {"If-Modified-Since", kModified, "HEAD", 304},
      {"If-Modified-Since", kModified, "POST", 200},
      {"If-Unmodified-Since", "Wed, 01 May 2024 11:00:00 GMT", "GET", 412},
      {"If-Unmodified-Since", kModified, "GET", 200},
      {"If-None-Match", "*", "GET", 304},
      {"If-None-Match", "\"abc\"", "GET", 200},
      {"If-Match", "\"abc\"", "GET", 412},
      {"If-Match", "*", "GET", 200},
  };
  for (const Case& c : cases) {
    Response w = Get("/static/style.css", {{c.header, c.value}}, c.method);
    EXPECT_EQ(w.status, c.status) << c.header << ": " << c.value << " " << c.method;
    // A 304 has no body and therefore no type, but still carries the date.
    if (c.status == 304) {
      EXPECT_EQ(w.body, "");
      EXPECT_FALSE(w.headers.Has("Content-Type"));
      EXPECT_EQ(w.Header("Last-Modified"), kModified);
    }
  }
}

TEST_F(StaticFilesTest, ByteRanges) {
  const std::string size = std::to_string(kCSS.size());
  struct Case {
    std::string range;
    int status;
    std::string body, contentRange;
  };
  // Ends are inclusive, and one past the file is cut back: "0-1000" gives bytes 0-24 of 25. "-2"
  // asks for the last two bytes, 23-24. A start past the end gives 416 with the size in
  // Content-Range, while a malformed range gives 416 without that header. In the last case two
  // ranges of 25 bytes ask for more than the file holds, and the whole file is sent with 200.
  const std::vector<Case> cases = {
      {"bytes=0-3", 206, "body", "bytes 0-3/" + size},
      {"bytes=5-", 206, kCSS.substr(5), "bytes 5-" + std::to_string(kCSS.size() - 1) + "/" + size},
      {"bytes=-2", 206, kCSS.substr(kCSS.size() - 2),
       "bytes " + std::to_string(kCSS.size() - 2) + "-" + std::to_string(kCSS.size() - 1) + "/" +
           size},
      {"bytes=0-1000", 206, kCSS, "bytes 0-" + std::to_string(kCSS.size() - 1) + "/" + size},
      {"bytes=1000-", 416, "invalid range: failed to overlap\n", "bytes */" + size},
      {"bytes=abc", 416, "invalid range\n", ""},
      {"bytes=5-2", 416, "invalid range\n", ""},
      {"lines=1-2", 416, "invalid range\n", ""},
      {"bytes=0-1000,0-1000", 200, kCSS, ""},
  };
  for (const Case& c : cases) {
    Response w = Get("/static/style.css", {{"Range", c.range}});
    EXPECT_EQ(w.status, c.status) << c.range;
    EXPECT_EQ(w.body, c.body) << c.range;
    EXPECT_EQ(w.Header("Content-Range"), c.contentRange) << c.range;
  }
  // An empty file has no byte to overlap with, yet the range is ignored here and not refused.
  EXPECT_EQ(Get("/static/empty.txt", {{"Range", "bytes=5-"}}).status, 200);
}

TEST_F(StaticFilesTest, SeveralRangesGoMultipart) {
  Response w = Get("/static/style.css", {{"Range", "bytes=0-3,5-9"}});
  EXPECT_EQ(w.status, 206);
  const std::string type = w.Header("Content-Type");
  ASSERT_TRUE(type.starts_with("multipart/byteranges; boundary="));
  // The boundary is taken from the header, so the expected body doesn't depend on its value.
  const std::string b = type.substr(type.find('=') + 1);
  const std::string size = std::to_string(kCSS.size());
  // Each part has its own range and type, and the closing boundary ends in "--". Content-Length
  // has to count all of this, not just the 9 bytes of content.
  EXPECT_EQ(w.body, "--" + b + "\r\nContent-Range: bytes 0-3/" + size +
                        "\r\nContent-Type: text/css; charset=utf-8\r\n\r\nbody\r\n--" + b +
                        "\r\nContent-Range: bytes 5-9/" + size +
                        "\r\nContent-Type: text/css; charset=utf-8\r\n\r\n{ col\r\n--" + b +
                        "--\r\n");
  EXPECT_EQ(w.Header("Content-Length"), std::to_string(w.body.size()));
}

TEST_F(StaticFilesTest, IfRangeDecidesBetweenPartAndWhole) {
  // A range is honoured when If-Range names the file's exact date. An older date or a tag that
  // doesn't match gives the whole file, so a client can't join parts of two versions.
  EXPECT_EQ(Get("/static/style.css", {{"Range", "bytes=0-3"}, {"If-Range", kModified}}).status,
            206);
  EXPECT_EQ(Get("/static/style.css",
                {{"Range", "bytes=0-3"}, {"If-Range", "Wed, 01 May 2024 11:00:00 GMT"}})
                .status,
            200);
  EXPECT_EQ(Get("/static/style.css", {{"Range", "bytes=0-3"}, {"If-Range", "\"tag\""}}).status,
            200);
}

TEST_F(StaticFilesTest, DirectoriesAndRedirects) {
  struct Case {
    std::string path;
    int status;
    std::string location;
  };
  // Locations are relative to the address asked for: from /static/sub, "sub/" leads to
  // /static/sub/, and from /static/style.css/, "../style.css" leads back to the file. The query is
  // kept. A path ending in /index.html is redirected to its directory even where there is no such
  // file, as in the root.
  const std::vector<Case> cases = {
      {"/static/sub", 301, "sub/"},
      {"/static/sub?x=1", 301, "sub/?x=1"},
      {"/static/sub/index.html", 301, "./"},
      {"/static/index.html", 301, "./"},
      {"/static/style.css/", 301, "../style.css"},
      {"/static/sub/", 200, ""},
      {"/static/missing.css", 404, ""},
      {"/static/style.css/x", 404, ""},
  };
  for (const Case& c : cases) {
    Response w = Get(c.path);
    EXPECT_EQ(w.status, c.status) << c.path;
    EXPECT_EQ(w.Header("Location"), c.location) << c.path;
  }
  EXPECT_EQ(Get("/static/sub/").body, "<p>index</p>");
  EXPECT_EQ(Get("/static/missing.css").body, "404 page not found\n");
}

TEST_F(StaticFilesTest, ListingEscapesNames) {
  Response w = Get("/static/list/");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(w.Header("Last-Modified").empty(), false);
  // The link is escaped for a URL and the visible text for HTML, so one name appears in two forms.
  // "a:b" needs the "./" because a browser would otherwise take "a:" for a URL scheme. Directories
  // end in a slash, and the entries come sorted by name.
  EXPECT_EQ(w.body,
            "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n"
            "<a href=\"%3Cb%3E&%22x%27.txt\">&lt;b&gt;&amp;&#34;x&#39;.txt</a>\n"
            "<a href=\"./a:b\">a:b</a>\n"
            "<a href=\"inner/\">inner/</a>\n"
            "</pre>\n");
}

TEST_F(StaticFilesTest, RootListsItsEntries) {
  Response w = Get("/static/");
  EXPECT_EQ(w.status, 200);
  // The root has no index.html, so its entries are listed.
  EXPECT_NE(w.body.find("<a href=\"style.css\">style.css</a>"), std::string::npos);
}

TEST_F(StaticFilesTest, NothingOutsideTheDirectory) {
  // The router cleans ".." away before the file server sees the path.
  Response up = Get("/static/../outside.txt");
  // The cleaned path lies outside /static/, so the client is sent there and the file server isn't
  // involved.
  EXPECT_EQ(up.status, 301);
  EXPECT_EQ(up.Header("Location"), "/outside.txt");
  // Even a handler reached directly cannot climb out.
  Request r;
  r.method = "GET";
  r.path = "/../outside.txt";
  Response direct;
  // No router and no StripPrefix here: the handler gets the path with its ".." intact and has to
  // hold by itself.
  FileServer(root_)(direct, r);
  EXPECT_EQ(direct.status, 404);
  // Links leading out are refused, links staying inside work.
  EXPECT_EQ(Get("/static/link_out").status, 404);
  // The link may be any part of the path, not just its last: "up" is a directory on the way to a
  // real file.
  EXPECT_EQ(Get("/static/up/outside.txt").status, 404);
  EXPECT_EQ(Get("/static/up/").status, 404);
  EXPECT_EQ(Get("/static/private/secret.txt").status, 404);
  EXPECT_EQ(Get("/static/private/").status, 404) << "not listed either";
  // The link's target is inside the root, so the content of style.css is served under the link's
  // name.
  Response in = Get("/static/link_in");
  EXPECT_EQ(in.status, 200);
  EXPECT_EQ(in.body, kCSS);
}

TEST_F(StaticFilesTest, ControlCharactersAreRefusedBeforeTheFileSystem) {
  // A root that does not exist: any look at the disk would answer 404.
  const HandlerFunc missingRoot = FileServer(base_ + "/no-such-dir");
  using namespace std::string_literals;
  // The s suffix keeps the bytes after a zero; as a plain literal the first path would end at
  // "/style.css", a file that exists. The second would put a header of its own into a redirect if
  // its line break reached Location.
  for (const std::string& path : {"/style.css\0.png"s, "/\0\r\nSet-Cookie: a=b"s, "/sub\n"s,
                                  "/a\tb"s, "/a\x1b"s, "/a\x7f"s, "/\x01"s}) {
    // Both roots have to answer alike: 400 from the missing one shows that the path was judged
    // before any lookup.
    for (const HandlerFunc& server : {FileServer(root_), missingRoot}) {
      Request r;
      r.method = "GET";
      r.path = path;
      Response w;
      server(w, r);
      EXPECT_EQ(w.status, 400) << path;
      EXPECT_EQ(w.body, "400 Bad Request\n") << path;
      EXPECT_FALSE(w.headers.Has("Location")) << path;
    }
  }
  EXPECT_EQ(Get("/static/style.css").status, 200);
}

TEST_F(StaticFilesTest, LargePartsComeFromTheFile) {
  Response whole = Get("/static/big.txt");
  EXPECT_EQ(whole.status, 200);
  // From kSendFileMin on, the body stays empty and file names the path, offset and length to send,
  // so a reader of Response has to look at both. Content-Length still gives the full size.
  EXPECT_EQ(whole.body, "");
  ASSERT_TRUE(whole.file);
  EXPECT_TRUE(whole.file->path.ends_with("/big.txt"));
  EXPECT_EQ(whole.file->offset, 0);
  EXPECT_EQ(whole.file->length, kSendFileMin + 10);
  EXPECT_EQ(whole.Header("Content-Length"), std::to_string(kSendFileMin + 10));

  Response part = Get("/static/big.txt", {{"Range", "bytes=5-"}});
  EXPECT_EQ(part.status, 206);
  ASSERT_TRUE(part.file);
  EXPECT_EQ(part.file->offset, 5);
  // The part runs from byte 5 to the end, which is kSendFileMin + 10 less the 5 bytes skipped.
  EXPECT_EQ(part.file->length, kSendFileMin + 5);

  Response small = Get("/static/big.txt", {{"Range", "bytes=0-9"}});
  // What counts is the size of the part, not of the file: ten bytes of a large file are read into
  // the body.
  EXPECT_FALSE(small.file);
  EXPECT_EQ(small.body, "bbbbbbbbbb");
}

TEST(ParseRangeTest, Cases) {
  // Blanks around a range and an empty entry after the last comma are skipped. With a size of 10,
  // "-1" is the last byte, at offset 9.
  auto r = ParseRange("bytes= 0-0 , -1,", 10);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].start, 0);
  EXPECT_EQ((*r)[0].length, 1);
  EXPECT_EQ((*r)[1].start, 9);
  EXPECT_EQ((*r)[1].length, 1);
  // No header at all is a success with no ranges, which is different from an error.
  EXPECT_TRUE(ParseRange("", 10)->empty());
  EXPECT_FALSE(ParseRange("bytes=-", 10));
  EXPECT_FALSE(ParseRange("bytes=--1", 10));
  // The last offset of 10 bytes is 9, so a range starting at 10 overlaps nothing.
  EXPECT_EQ(ParseRange("bytes=10-", 10).error().Message(), "invalid range: failed to overlap");
}

TEST(ContentTypeTest, ByExtension) {
  EXPECT_EQ(TypeByExtension("a/style.CSS"), "text/css; charset=utf-8");
  EXPECT_EQ(TypeByExtension("app.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(TypeByExtension("logo.svg"), "image/svg+xml");
  EXPECT_EQ(TypeByExtension("x.unknown"), "");
  // Only a dot in the last path element starts an extension; the one in a directory's name doesn't
  // count.
  EXPECT_EQ(TypeByExtension("dir.css/file"), "");
}

}  // namespace
}  // namespace http
