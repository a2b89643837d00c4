// Serving files from a directory: content type, Last-Modified and the
// conditional requests, byte ranges, index.html and directory listings. A
// name that leads outside the directory, a symbolic link included, is
// answered as missing; a name holding a control character (0x00-0x1F,
// 0x7F) gets 400 "Bad Request" before the file system is asked.
#pragma once

#include <string>
#include <string_view>

#include "internal/http/http.h"

namespace http {

// Serves the request path, taken relative to `root`.
HandlerFunc FileServer(std::string root);
// Removes `prefix` from the request path before `next` sees it; a path
// without the prefix gets 404.
HandlerFunc StripPrefix(std::string prefix, HandlerFunc next);

// The content type for a file name's extension ("text/css; charset=utf-8"), or "".
std::string TypeByExtension(std::string_view name);
// The content type judged from the first bytes of a body (at most 512 are read).
std::string DetectContentType(std::string_view data);

}  // namespace http
