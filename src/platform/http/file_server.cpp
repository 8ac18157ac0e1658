#include "platform/http/file_server.h"

#include <array>
#include <random>
#include <string>

#include "platform/ascii.h"
#include "platform/http/byte_ranges.h"
#include "platform/http/html_escape.h"
#include "platform/http/replies.h"
#include "platform/http/sniff.h"
#include "platform/http/url.h"

namespace platform::http {
namespace {

constexpr std::string_view kHtmlType = "text/html; charset=utf-8";

// The last element of `path`, trailing slashes ignored.
std::string_view BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

// 301 to `target`, relative to the request's URL, with the request's query.
void LocalRedirect(ResponseWriter& w, const Request& r, std::string target) {
  if (!r.raw_query.empty()) target += "?" + r.raw_query;
  w.Header().Set("Location", target);
  w.WriteHeader(301);
}

std::string_view TypeByExtension(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {".css", "text/css; charset=utf-8"},
      {".gif", "image/gif"},
      {".html", kHtmlType},
      {".ico", "image/vnd.microsoft.icon"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".woff2", "font/woff2"},
      {".xml", "text/xml; charset=utf-8"},
  }};
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string extension = AsciiLower(name.substr(dot));
  for (const auto& [known, type] : kTypes) {
    if (extension == known) return type;
  }
  return {};
}

// A multipart boundary that the parts' bytes will not contain by chance.
std::string MakeBoundary() {
  static constexpr char kHex[] = "0123456789abcdef";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string boundary;
  for (int word = 0; word < 2; ++word) {
    uint64_t bits = random();
    for (int digit = 0; digit < 16; ++digit, bits >>= 4) boundary.push_back(kHex[bits & 0xF]);
  }
  return boundary;
}

// "bytes first-last/size".
std::string ContentRange(const ByteRange& range, size_t size) {
  return "bytes " + std::to_string(range.start) + "-" +
         std::to_string(range.start + range.length - 1) + "/" + std::to_string(size);
}

// The body of several ranges as "multipart/byteranges" with `boundary`.
std::string MultipartBody(std::string_view data, std::string_view type,
                          const std::vector<ByteRange>& ranges, std::string_view boundary) {
  std::string body;
  for (const ByteRange& range : ranges) {
    if (!body.empty()) body += "\r\n";
    body += "--";
    body += boundary;
    body += "\r\nContent-Range: " + ContentRange(range, data.size()) + "\r\nContent-Type: ";
    body += type;
    body += "\r\n\r\n";
    body += data.substr(range.start, range.length);
  }
  body += "\r\n--";
  body += boundary;
  body += "--\r\n";
  return body;
}

// Sends the bytes of the file `name`, or the ranges of them that the request asks for.
void ServeContent(ResponseWriter& w, const Request& r, std::string_view name,
                  std::string_view data) {
  std::string_view type = TypeByExtension(name);
  if (type.empty()) type = DetectContentType(data);
  Fields& header = w.Header();

  // Range handling is defined for GET alone (HEAD answering like it); with If-Range the range
  // would need a validator to compare with, and this server sends none, so the whole is sent.
  RangeRequest ranges{RangeRequest::Kind::kWhole, {}};
  if ((r.method == "GET" || r.method == "HEAD") && !r.headers.Has("If-Range")) {
    if (const auto range = r.headers.Find("Range")) ranges = ParseRange(*range, data.size());
  }
  if (ranges.kind == RangeRequest::Kind::kUnsatisfiable) {
    header.Set("Content-Range", "bytes */" + std::to_string(data.size()));
    ErrorReply(w, "416 Requested Range Not Satisfiable", 416);
    return;
  }

  int status = 200;
  std::string body;
  std::string_view sent = data;
  if (ranges.kind == RangeRequest::Kind::kRanges && ranges.ranges.size() == 1) {
    const ByteRange& range = ranges.ranges.front();
    status = 206;
    sent = data.substr(range.start, range.length);
    header.Set("Content-Range", ContentRange(range, data.size()));
    header.Set("Content-Type", type);
  } else if (ranges.kind == RangeRequest::Kind::kRanges) {
    status = 206;
    const std::string boundary = MakeBoundary();
    body = MultipartBody(data, type, ranges.ranges, boundary);
    sent = body;
    header.Set("Content-Type", "multipart/byteranges; boundary=" + boundary);
  } else {
    header.Set("Content-Type", type);
  }
  header.Set("Accept-Ranges", "bytes");
  header.Set("Content-Length", std::to_string(sent.size()));
  w.WriteHeader(status);
  w.Write(sent);
}

// "<pre>", one link per entry in name order, "</pre>".
void ServeListing(ResponseWriter& w, const FileTree& tree, std::string_view dir) {
  std::string body = "<pre>\n";
  for (const FileTree::Entry& entry : tree.List(dir)) {
    std::string name(entry.name);
    if (entry.directory) name.push_back('/');
    std::string href = EscapePath(name);
    // A colon in the first segment would make the link read as a scheme.
    if (name.substr(0, name.find('/')).find(':') != std::string::npos) href.insert(0, "./");
    body += "<a href=\"" + href + "\">" + EscapeHtml(name) + "</a>\n";
  }
  body += "</pre>\n";
  w.Header().Set("Content-Type", kHtmlType);
  w.Write(body);
}

void ServeFile(ResponseWriter& w, const Request& r, const FileTree& tree) {
  const std::string path = r.path.starts_with('/') ? r.path : "/" + r.path;
  if (path.ends_with("/index.html")) {
    LocalRedirect(w, r, "./");
    return;
  }
  // The tree names its entries without the leading "/".
  const std::string name = CleanPath(path).substr(1);
  const auto node = tree.Find(name);
  if (!node) {
    NotFound(w);
    return;
  }
  if (node->directory && !path.ends_with('/')) {
    LocalRedirect(w, r, std::string(BaseName(path)) + "/");
    return;
  }
  if (!node->directory && path.ends_with('/')) {
    LocalRedirect(w, r, "../" + std::string(BaseName(path)));
    return;
  }
  if (!node->directory) {
    ServeContent(w, r, BaseName(name), node->data);
    return;
  }
  const std::string index = name.empty() ? "index.html" : name + "/index.html";
  if (const auto page = tree.Find(index); page && !page->directory) {
    ServeContent(w, r, "index.html", page->data);
    return;
  }
  ServeListing(w, tree, name);
}

}  // namespace

Handler FileServer(FileTree root) {
  return Plain([root = std::move(root)](ResponseWriter& w, Request& r) { ServeFile(w, r, root); });
}

}  // namespace platform::http
