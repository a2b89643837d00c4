/*
 * Turns a request path into a file, a directory listing, a redirect or an error answer.
 * StripPrefix can shorten the path before the handler from FileServer refuses control characters
 * and passes it to ServeFile. That function resolves the path to a real location inside the root,
 * redirects to the path's one accepted spelling, then hands an open file to ServeContent or builds
 * a listing. The handlers hold only their configuration, so nothing carries over from one request
 * to the next.
 */
#include "internal/http/static_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>

#include <fmt/format.h>

#include "internal/common/html.h"
#include "internal/common/log.h"
#include "internal/common/text.h"
#include "internal/http/respond.h"
#include "internal/http/router.h"
#include "internal/http/serve_content.h"

namespace http {
namespace {

// An open file descriptor, closed on every way out.
class Fd {
 public:
  // Takes ownership of the descriptor, hence no copies, which would close it twice. A negative
  // value from a failed open is held but not closed.
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A symlink loop or an overlong name counts as missing, like a path that does not exist.
void ErrorForErrno(Response& w, int err) {
  if (err == ENOENT || err == ENOTDIR || err == ELOOP || err == ENAMETOOLONG) {
    NotFound(w);
  } else if (err == EACCES || err == EPERM) {
    Error(w, "403 Forbidden", 403);
  } else {
    Error(w, "500 Internal Server Error", 500);
  }
}

// Redirect relative to the request path, keeping the query.
void LocalRedirect(Response& w, const Request& r, std::string target) {
  if (!r.raw_query.empty()) target += "?" + r.raw_query;
  w.SetHeader("Location", std::move(target));
  w.status = 301;
}

// Trailing slashes are dropped first: "/docs/css/" gives "css", while "/" stays "/".
std::string BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

common::Time ModTime(const struct stat& st) {
  return common::Time{st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec), 0};
}

// The real location of `full` when it lies inside `root` (itself real);
// none when it lies outside or cannot be resolved (errno set).
std::optional<std::string> ResolveInside(const std::string& root, const std::string& full) {
  char buf[PATH_MAX];
  if (::realpath(full.c_str(), buf) == nullptr) return std::nullopt;
  std::string real(buf);
  // The added slash keeps a sibling out: with root "/srv/www", "/srv/www2/a" does not match. Root
  // "/" already ends in one.
  if (real == root || real.starts_with(root == "/" ? root : root + "/")) return real;
  // realpath succeeded here, so errno is set by hand for ErrorForErrno to answer 404.
  errno = ENOENT;
  return std::nullopt;
}

struct Entry {
  std::string name;
  bool dir = false;
};

void DirList(Response& w, const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    common::Logf("http: error reading directory: open {}: {}", dir, std::strerror(errno));
    Error(w, "Error reading directory", 500);
    return;
  }
  std::vector<Entry> entries;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({name, e->d_type == DT_DIR});
  }
  ::closedir(d);
  // readdir promises no order, so the names are sorted bytewise.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  w.SetHeader("Content-Type", "text/html; charset=utf-8");
  std::string body =
      "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
  for (const Entry& e : entries) {
    const std::string name = e.dir ? e.name + "/" : e.name;
    std::string href = EscapePath(name);
    // A colon in the first segment would read as a URL scheme.
    if (name.substr(0, name.find('/')).find(':') != std::string::npos) href = "./" + href;
    body += fmt::format("<a href=\"{}\">{}</a>\n", href, common::EscapeHTML(name));
  }
  body += "</pre>\n";
  w.body = std::move(body);
}

void ServeFile(Response& w, const Request& r, const std::string& root, std::string_view urlPath) {
  if (urlPath.ends_with("/index.html")) {
    // "/docs/index.html" goes to "/docs/", whether or not the file exists.
    LocalRedirect(w, r, "./");
    return;
  }
  char rootBuf[PATH_MAX];
  // Resolved too, so that a root reached through a symlink still compares equal in ResolveInside.
  if (::realpath(root.c_str(), rootBuf) == nullptr) {
    ErrorForErrno(w, errno);
    return;
  }
  const std::string realRoot(rootBuf);
  const std::string name = CleanPath(urlPath);  // rooted, no ".." left
  std::string full = realRoot + (name == "/" ? "" : name);
  // With a trailing slash realpath would fail on a regular file, and the redirect for "/a.txt/"
  // below would not be reached.
  if (full.size() > 1 && full.back() == '/') full.pop_back();
  auto real = ResolveInside(realRoot, full);
  if (!real) {
    ErrorForErrno(w, errno);
    return;
  }
  struct stat st {};
  if (::stat(real->c_str(), &st) != 0) {
    ErrorForErrno(w, errno);
    return;
  }
  const bool isDir = S_ISDIR(st.st_mode);
  if (isDir && !urlPath.ends_with('/')) {
    // "/docs" becomes "/docs/"; without the slash, a browser would resolve the page's relative
    // links against the parent.
    LocalRedirect(w, r, BaseName(urlPath) + "/");
    return;
  }
  if (!isDir && urlPath.ends_with('/')) {
    std::string base = BaseName(urlPath);
    if (base == "/" || base == ".") base.clear();
    // The browser takes "/a/b.txt/" as a directory, so "../b.txt" leads to "/a/b.txt".
    LocalRedirect(w, r, "../" + base);
    return;
  }
  std::string file = *real;
  if (isDir) {
    // An index that is missing, not a regular file or linked outside the root falls through to the
    // listing.
    auto index = ResolveInside(realRoot, *real + "/index.html");
    struct stat ist {};
    if (index && ::stat(index->c_str(), &ist) == 0 && S_ISREG(ist.st_mode)) {
      file = *index;
      // Size and modification time must now describe the index, not its directory.
      st = ist;
    } else {
      if (CheckIfModifiedSince(r, ModTime(st)) == Cond::False) {
        WriteNotModified(w);
        return;
      }
      SetLastModified(w, ModTime(st));
      DirList(w, *real);
      return;
    }
  }
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    ErrorForErrno(w, errno);
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    Error(w, "500 Internal Server Error", 500);
    return;
  }
  // The descriptor closes when this function returns; the path lets Send open the file again for
  // parts sent straight from it.
  const FileContent content{file, fd.get(), std::int64_t(st.st_size)};
  if (!ServeContent(w, r, file, ModTime(st), content)) {
    w = Response{};
    Error(w, "500 Internal Server Error", 500);
  }
}

}  // namespace

HandlerFunc FileServer(std::string root) {
  return [root = std::move(root)](Response& w, Request& r) {
    // No file name holds them, and a NUL would cut the name short.
    if (std::any_of(r.path.begin(), r.path.end(),
                    [](char c) { return common::IsControl(static_cast<unsigned char>(c)); })) {
      Error(w, "400 Bad Request", 400);
      return;
    }
    // StripPrefix may have removed the leading slash: "/static/" taken from "/static/a.css" leaves
    // "a.css".
    std::string urlPath = r.path.starts_with('/') ? r.path : "/" + r.path;
    ServeFile(w, r, root, urlPath);
  };
}

HandlerFunc StripPrefix(std::string prefix, HandlerFunc next) {
  return [prefix = std::move(prefix), next = std::move(next)](Response& w, Request& r) {
    // An empty prefix matches nothing here, so each request gets 404.
    if (prefix.empty() || !r.path.starts_with(prefix)) {
      NotFound(w);
      return;
    }
    std::string original = r.path;
    r.path = original.substr(prefix.size());
    next(w, r);
    // The caller sees the full path again once `next` returns.
    r.path = std::move(original);
  };
}

}  // namespace http
