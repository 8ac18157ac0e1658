/*
 * Tests FileServer over an embedded FileTree behind a Router. Each request is built as the server
 * would hand it over, matched by prefix, stripped of it, and served from a sub-tree. The cases
 * cover content types and lengths for each method tried, directory listings and index pages,
 * redirects to canonical names, not-found answers, single and multipart byte ranges, refused
 * ranges, and when a Range header is ignored; Sub and Find are also tested on their own.
 */
#include "platform/http/file_server.h"

#include <gtest/gtest.h>

#include "support/http_call.h"

#include <string>
#include <vector>

#include "platform/http/router.h"
#include "platform/http/strip_prefix.h"
#include "platform/http/url.h"

namespace platform::http {
namespace {

// The content ends in "0123456789", so the suffix range "bytes=-4" yields "6789".
const std::string kPenJs = "/* pen.js */ var pen = 'editor'; // 0123456789";
const std::string kPenCss = "/* pen.css */ .pen { color: red; }";

// Names with a space, a colon, angle brackets and an ampersand exercise escaping in listings;
// "dir/y" beside "dir-z" exercises listing order.
const EmbeddedFile kFiles[] = {
    {"static/pen.js", kPenJs},
    {"static/pen.css", kPenCss},
    {"static/markdown.js", "/* markdown */"},
    {"other/index.html", "<p>other</p>"},
    {"other/sub/a b.txt", "a b"},
    {"other/sub/a:b", "colon"},
    {"other/sub/<x>&.txt", "x"},
    {"other/sub/dir/y", "\x01\x02 binary"},
    {"other/sub/dir-z", "plain text"},
};

std::string HeaderOf(const ResponseWriter& w, std::string_view name) {
  return std::string(w.sent_header().Find(name).value_or("<none>"));
}

// The site's "/static/" route over the sub-tree "static", and "/o/" over "other", behind a router.
class FileServerTest : public testing::Test {
 protected:
  FileServerTest() {
    FileTree tree(kFiles);
    // Sub must succeed, since both directories exist in kFiles; after "/static/" is stripped the
    // file server sees names such as "pen.js".
    router_.HandlePrefix("/static/", StripPrefix("/static/", FileServer(tree.Sub("static").value())));
    router_.HandlePrefix("/o/", StripPrefix("/o/", FileServer(tree.Sub("other").value())));
  }

  // Serves the raw path `raw` as the server hands it over: decoded, with its raw form when that is
  // not the standard escaping.
  ResponseWriter Serve(std::string raw, std::string query = "", std::string method = "GET",
                       std::vector<std::pair<std::string, std::string>> headers = {}) {
    Request r;
    r.method = std::move(method);
    // The path is decoded the way the server decodes it; raw_path is set only when escaping the
    // decoded path does not give back the text as sent.
    r.path = PercentDecode(raw, false).value();
    if (EscapePath(r.path) != raw) r.raw_path = raw;
    r.raw_query = std::move(query);
    // Set rather than Add, so each header appears once.
    for (const auto& [name, value] : headers) r.headers.Set(name, value);
    ResponseWriter w;
    testing_support::Call(router_, w, r);
    return w;
  }

  Router router_;
};

TEST_F(FileServerTest, ServesFilesTypedAndSized) {
  struct Case {
    const char* path;
    std::string type;
    std::string body;
  } cases[] = {
      {"/static/pen.js", "text/javascript; charset=utf-8", kPenJs},
      {"/static/pen.css", "text/css; charset=utf-8", kPenCss},
      {"/static/pen%2Ecss", "text/css; charset=utf-8", kPenCss},
      {"/o/sub/a%20b.txt", "text/plain; charset=utf-8", "a b"},
      {"/o/sub/dir-z", "text/plain; charset=utf-8", "plain text"},
      {"/o/sub/dir/y", "application/octet-stream", "\x01\x02 binary"},
  };
  for (const Case& c : cases) {
    // The test expects HEAD and POST to get the same status, headers and body as GET.
    for (const char* method : {"GET", "HEAD", "POST"}) {
      ResponseWriter w = Serve(c.path, "", method);
      EXPECT_EQ(w.status(), 200) << method << " " << c.path;
      EXPECT_EQ(HeaderOf(w, "Content-Type"), c.type) << c.path;
      EXPECT_EQ(HeaderOf(w, "Content-Length"), std::to_string(c.body.size())) << c.path;
      EXPECT_EQ(HeaderOf(w, "Accept-Ranges"), "bytes") << c.path;
      // Embedded files carry no modification time or entity tag.
      EXPECT_EQ(HeaderOf(w, "Last-Modified"), "<none>") << c.path;
      EXPECT_EQ(HeaderOf(w, "ETag"), "<none>") << c.path;
      EXPECT_EQ(w.body(), c.body) << c.path;
    }
  }
}

TEST_F(FileServerTest, ListsADirectoryWithoutIndexInByteOrder) {
  ResponseWriter w = Serve("/static/");
  EXPECT_EQ(w.status(), 200);
  EXPECT_EQ(HeaderOf(w, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(w.body(),
            "<pre>\n<a href=\"markdown.js\">markdown.js</a>\n<a href=\"pen.css\">pen.css</a>\n"
            "<a href=\"pen.js\">pen.js</a>\n</pre>\n");

  // Names are sorted byte by byte: '<' comes before 'a', space before ':', and "dir" before
  // "dir-z" as a prefix; hrefs are percent-escaped, link texts HTML-escaped, and "a:b" gets "./"
  // so the colon can't start a scheme.
  ResponseWriter sub = Serve("/o/sub/");
  EXPECT_EQ(sub.body(),
            "<pre>\n"
            "<a href=\"%3Cx%3E&.txt\">&lt;x&gt;&amp;.txt</a>\n"
            "<a href=\"a%20b.txt\">a b.txt</a>\n"
            "<a href=\"./a:b\">a:b</a>\n"
            "<a href=\"dir/\">dir/</a>\n"
            "<a href=\"dir-z\">dir-z</a>\n"
            "</pre>\n");
}

TEST_F(FileServerTest, ServesADirectoryByItsIndex) {
  ResponseWriter w = Serve("/o/");
  EXPECT_EQ(w.status(), 200);
  EXPECT_EQ(HeaderOf(w, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(w.body(), "<p>other</p>");
}

// A file asked for with a trailing slash goes up to "../pen.js", an index.html back to "./", a
// directory without its slash to "sub/"; the query is appended unchanged.
TEST_F(FileServerTest, RedirectsToTheCanonicalName) {
  struct Case {
    const char* path;
    const char* query;
    const char* location;
  } cases[] = {
      {"/static/pen.js/", "", "../pen.js"},
      {"/static/pen.js/", "v=1", "../pen.js?v=1"},
      {"/static/index.html", "", "./"},
      {"/static/index.html", "a=%20", "./?a=%20"},
      {"/o/index.html", "", "./"},
      {"/o/sub", "", "sub/"},
      {"/o/sub/dir", "x", "dir/?x"},
  };
  for (const Case& c : cases) {
    ResponseWriter w = Serve(c.path, c.query);
    EXPECT_EQ(w.status(), 301) << c.path;
    EXPECT_EQ(HeaderOf(w, "Location"), c.location) << c.path;
    EXPECT_EQ(w.body(), "") << c.path;
  }
}

TEST_F(FileServerTest, AnswersNotFoundForMissingNamesAndEscapedPrefixes) {
  // "/static" lacks the slash the prefix needs, "/static/pen" names no file, a path under a file
  // finds nothing, and escaped prefixes don't match.
  for (const char* path : {"/static", "/static/nothing.js", "/static%2Fpen.js", "/static/pen",
                           "/static/pen.js/x", "/st%61tic/pen.js", "/o/sub/dir/y/z"}) {
    ResponseWriter w = Serve(path);
    EXPECT_EQ(w.status(), 404) << path;
    EXPECT_EQ(HeaderOf(w, "Content-Type"), "text/plain; charset=utf-8") << path;
    EXPECT_EQ(w.body(), "404 page not found\n") << path;
  }
}

// Content-Range gives the inclusive first and last byte and the total size: "bytes=-4" on a file
// of n bytes is n-4 to n-1.
TEST_F(FileServerTest, ServesOneByteRange) {
  const std::string size = std::to_string(kPenJs.size());
  struct Case {
    const char* range;
    std::string content_range;
    std::string body;
  } cases[] = {
      {"bytes=0-9", "bytes 0-9/" + size, kPenJs.substr(0, 10)},
      {"bytes=-4", "bytes " + std::to_string(kPenJs.size() - 4) + "-" +
                       std::to_string(kPenJs.size() - 1) + "/" + size,
       "6789"},
      {"bytes=3-", "bytes 3-" + std::to_string(kPenJs.size() - 1) + "/" + size, kPenJs.substr(3)},
  };
  for (const Case& c : cases) {
    ResponseWriter w = Serve("/static/pen.js", "", "GET", {{"Range", c.range}});
    EXPECT_EQ(w.status(), 206) << c.range;
    EXPECT_EQ(HeaderOf(w, "Content-Range"), c.content_range) << c.range;
    EXPECT_EQ(HeaderOf(w, "Content-Type"), "text/javascript; charset=utf-8") << c.range;
    EXPECT_EQ(HeaderOf(w, "Content-Length"), std::to_string(c.body.size())) << c.range;
    EXPECT_EQ(w.body(), c.body) << c.range;
  }
}

TEST_F(FileServerTest, ServesSeveralRangesAsMultipart) {
  ResponseWriter w = Serve("/static/pen.css", "", "GET", {{"Range", "bytes=0-1, 5-7"}});
  EXPECT_EQ(w.status(), 206);
  const std::string type = HeaderOf(w, "Content-Type");
  const std::string prefix = "multipart/byteranges; boundary=";
  ASSERT_TRUE(type.starts_with(prefix)) << type;
  const std::string boundary = type.substr(prefix.size());
  EXPECT_FALSE(boundary.empty());
  const std::string size = std::to_string(kPenCss.size());
  EXPECT_EQ(w.body(), "--" + boundary + "\r\nContent-Range: bytes 0-1/" + size +
                          "\r\nContent-Type: text/css; charset=utf-8\r\n\r\n/*\r\n--" + boundary +
                          "\r\nContent-Range: bytes 5-7/" + size +
                          "\r\nContent-Type: text/css; charset=utf-8\r\n\r\nn.c\r\n--" + boundary +
                          "--\r\n");
  EXPECT_EQ(HeaderOf(w, "Content-Length"), std::to_string(w.body().size()));
  // With several parts the ranges appear only inside the body, never as a top-level Content-Range.
  EXPECT_EQ(HeaderOf(w, "Content-Range"), "<none>");
}

TEST_F(FileServerTest, RefusesRangesThatCannotBeSatisfied) {
  for (const char* range : {"bytes=1000-", "bytes=5-1", "bytes=x"}) {
    ResponseWriter w = Serve("/static/pen.js", "", "GET", {{"Range", range}});
    EXPECT_EQ(w.status(), 416) << range;
    EXPECT_EQ(HeaderOf(w, "Content-Range"), "bytes */" + std::to_string(kPenJs.size())) << range;
  }
}

// An unknown unit, ranges that together ask for more than the whole, an If-Range tag (the files
// send no ETag) and a POST each get the whole file with 200.
TEST_F(FileServerTest, SendsTheWholeFileWhenTheRangeIsToBeIgnored) {
  struct Case {
    const char* method;
    std::vector<std::pair<std::string, std::string>> headers;
  } cases[] = {
      {"GET", {{"Range", "items=0-9"}}},
      {"GET", {{"Range", "bytes=0-,0-"}}},
      {"GET", {{"Range", "bytes=0-9"}, {"If-Range", "\"tag\""}}},
      {"POST", {{"Range", "bytes=0-9"}}},
  };
  for (const Case& c : cases) {
    ResponseWriter w = Serve("/static/pen.js", "", c.method, c.headers);
    EXPECT_EQ(w.status(), 200) << c.method << " " << c.headers.front().second;
    EXPECT_EQ(w.body(), kPenJs);
  }
}

TEST(FileTreeTest, SelectsOnlyAnExistingDirectory) {
  FileTree tree(kFiles);
  EXPECT_TRUE(tree.Sub("static").has_value());
  EXPECT_TRUE(tree.Sub("other/sub/dir").has_value());
  // "stat" is only the start of a directory name, while "static/pen.js" and "other/sub/dir/y" are
  // files, so none of these is a directory.
  for (const char* dir : {"nothing", "stat", "static/pen.js", "other/sub/dir/y"}) {
    auto sub = tree.Sub(dir);
    ASSERT_FALSE(sub.has_value()) << dir;
    EXPECT_EQ(sub.error().text, "sub-tree " + std::string(dir) + ": no such directory");
  }
}

TEST(FileTreeTest, ASubTreeSeesOnlyItsOwnFiles) {
  FileTree other = FileTree(kFiles).Sub("other").value();
  EXPECT_FALSE(other.Find("pen.js").has_value());
  // Names are resolved inside the sub-tree, so "../" can't reach files beside it.
  EXPECT_FALSE(other.Find("../static/pen.js").has_value());
  auto file = other.Find("sub/dir/y");
  ASSERT_TRUE(file.has_value());
  EXPECT_FALSE(file->directory);
  EXPECT_EQ(file->data, "\x01\x02 binary");
  auto dir = other.Find("sub/dir");
  ASSERT_TRUE(dir.has_value());
  EXPECT_TRUE(dir->directory);
  std::vector<std::string> names;
  // List("") names only direct children, in byte order: "sub" appears once though it holds several
  // files.
  for (const auto& entry : other.List("")) names.push_back(std::string(entry.name));
  EXPECT_EQ(names, (std::vector<std::string>{"index.html", "sub"}));
}

}  // namespace
}  // namespace platform::http
