/*
 * Tests ReadForm, which gathers the fields named in kNames from a request's query and, for methods
 * that carry a body and a form content type, from its body. FormRequest builds a Request whose
 * body reader serves a fixed string. Multipart assembles a multipart/form-data body from a compact
 * text. Each case is read through Await and its first values are compared with an expected map.
 * Refused bodies must set body_error and drop every body value, while the query's values still
 * count.
 */
#include "platform/http/form.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "support/http_call.h"

namespace platform::http {
namespace {

// The only field names the tests ask ReadForm for; the "names not asked for" case expects any
// other name in the input to be dropped.
constexpr std::string_view kNames[] = {"title", "editor"};

Request FormRequest(std::string method, std::string content_type, std::string query,
                    std::string body) {
  Request r;
  r.method = std::move(method);
  // An empty content_type adds no header at all, so a case can model a request that has no
  // Content-Type.
  if (!content_type.empty()) r.headers.Add("Content-Type", content_type);
  r.raw_query = std::move(query);
  // read_body is answered from this fixed string, so ReadForm sees exactly the given body.
  r.read_body = testing_support::FixedBody(std::move(body));
  return r;
}

// Splits parts at "|" and each part at its first "\n\n" into a header block and content, then
// frames them with the boundary. For example, Multipart("b", "H\n\nC") gives
// "--b\r\nH\r\n\r\nC\r\n--b--\r\n". Lines inside a header block keep their bare "\n", and every
// part must hold "\n\n".
std::string Multipart(std::string_view boundary, std::string_view parts) {
  std::string body;
  for (size_t at = 0; at < parts.size();) {
    // Parts are given as "header block\n\ncontent" separated by "|".
    size_t end = parts.find('|', at);
    if (end == std::string_view::npos) end = parts.size();
    std::string_view part = parts.substr(at, end - at);
    const size_t split = part.find("\n\n");
    body += "--" + std::string(boundary) + "\r\n";
    body += std::string(part.substr(0, split)) + "\r\n\r\n";
    body += std::string(part.substr(split + 2)) + "\r\n";
    // Steps past the "|"; after the last part, end is parts.size(), so at passes the end and the
    // loop stops.
    at = end + 1;
  }
  // The closing delimiter adds "--" after the boundary; an empty parts text yields only this line.
  return body + "--" + std::string(boundary) + "--\r\n";
}

TEST(FormTest, ReadsTheFirstValueFromQueryAndBodyInTheirOrder) {
  const std::string urlencoded = "application/x-www-form-urlencoded";
  const std::string multipart = "multipart/form-data; boundary=XyZ";
  const std::string two_fields =
      Multipart("XyZ",
                "Content-Disposition: form-data; name=\"title\"\n\nB t"
                "|Content-Disposition: form-data; name=\"editor\"\n\nl1\r\nl2");
  // Each case's why is passed to SCOPED_TRACE so that a failure names the case it came from.
  struct Case {
    std::string method, content_type, query, body;
    std::map<std::string, std::string> want;
    const char* why;
  } cases[] = {
      {"GET", "", "title=Q&editor=x", "", {{"title", "Q"}, {"editor", "x"}}, "query alone"},
      {"POST",
       urlencoded,
       "title=Q",
       "title=B&editor=e",
       {{"title", "B"}, {"editor", "e"}},
       "URL-encoded body before the query"},
      {"POST",
       urlencoded + "; charset=UTF-8",
       "editor=q",
       "title=B",
       {{"title", "B"}, {"editor", "q"}},
       "charset parameter; query fills what the body lacks"},
      {"POST",
       "Application/X-WWW-Form-URLEncoded",
       "",
       "title=B",
       {{"title", "B"}},
       "media type in any case"},
      {"POST",
       urlencoded,
       "",
       "title=a+b%2B%26c%3d&title=second",
       {{"title", "a b+&c="}},
       "plus, escapes, first value"},
      {"POST",
       urlencoded,
       "",
       "title=&editor",
       {{"title", ""}, {"editor", ""}},
       "present but empty values"},
      {"POST",
       urlencoded,
       "",
       "title=%zz&title=ok&&editor=%4",
       {{"title", "ok"}},
       "pairs with bad escapes are left out"},
      {"POST", urlencoded, "", "ti%74le=x", {{"title", "x"}}, "escaped name"},
      {"POST", urlencoded, "", "other=1", {}, "names not asked for are not kept"},
      {"PUT", urlencoded, "", "title=B", {{"title", "B"}}, "PUT reads the body"},
      {"PATCH", urlencoded, "", "title=B", {{"title", "B"}}, "PATCH reads the body"},
      {"post", urlencoded, "title=Q", "title=B", {{"title", "Q"}}, "lower-case post has no body"},
      {"GET", urlencoded, "", "title=B", {}, "GET has no body"},
      {"POST", "", "title=Q", "title=B", {{"title", "Q"}}, "no content type: octet-stream"},
      {"POST", "text/plain", "", "title=B", {}, "other content type"},
      {"POST",
       multipart,
       "title=Q",
       two_fields,
       {{"title", "Q"}, {"editor", "l1\r\nl2"}},
       "multipart body after the query"},
      {"POST",
       "multipart/form-data; boundary=\"XyZ\"",
       "",
       two_fields,
       {{"title", "B t"}, {"editor", "l1\r\nl2"}},
       "quoted boundary"},
      {"POST",
       multipart,
       "",
       "preamble\r\n" +
           Multipart("XyZ",
                     "Content-Disposition: form-data; name=\"editor\"; filename=\"a.txt\"\n"
                     "Content-Type: text/plain\n\nfile"
                     "|content-disposition:form-data;name=title\n\n--XyZ not a boundary\r\n--XyZa"
                     "|Content-Disposition: attachment; name=\"editor\"\n\nx"
                     "|Content-Disposition: form-data; name=\"editor\"\n\n"),
       {{"title", "--XyZ not a boundary\r\n--XyZa"}, {"editor", ""}},
       "preamble, file part skipped, look-alike boundaries kept as content"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Request r = FormRequest(c.method, c.content_type, c.query, c.body);
    // Await drives the ReadForm coroutine to completion and hands back its Form.
    Form form = testing_support::Await(ReadForm(r, kNames));
    EXPECT_FALSE(form.body_error) << form.body_error->text;
    // want is rebuilt as a map with std::less<> so it has the same type as form.values and the two
    // compare directly.
    EXPECT_EQ(form.values,
              (std::map<std::string, std::string, std::less<>>(c.want.begin(), c.want.end())));
  }
}

// Has tells a field that was read from one that was absent, while Value gives "" for an absent
// field, the same text as a present but empty one.
TEST(FormTest, AMissingFieldReadsAsTheEmptyText) {
  Request r = FormRequest("GET", "", "title=x", "");
  Form form = testing_support::Await(ReadForm(r, kNames));
  EXPECT_TRUE(form.Has("title"));
  EXPECT_EQ(form.Value("title"), "x");
  EXPECT_FALSE(form.Has("editor"));
  EXPECT_EQ(form.Value("editor"), "");
}

TEST(FormTest, ARefusedBodyGivesNoValuesButTheQueryStillCounts) {
  const std::string field = "Content-Disposition: form-data; name=\"title\"\n\nB";
  // Multipart("b", field) ends in "B\r\n--b--\r\n". The "no closing boundary" case cuts its last 9
  // bytes, "\r\n--b--\r\n", so that body stops right after the value B.
  const std::string good = Multipart("b", field);
  // The URL-encoded case is one byte over its limit: "title=B&editor=" is 15 bytes, so 15 +
  // kUrlEncodedFormLimit - 14 = kUrlEncodedFormLimit + 1. In the last case, the second part loses
  // its B and gets kMultipartFormAllowance x's in its place, so the two values together hold one
  // byte more than the allowance.
  struct Case {
    std::string content_type, body;
    const char* why;
  } cases[] = {
      {"application/x-www-form-urlencoded",
       "title=B&editor=" + std::string(kUrlEncodedFormLimit - 14, 'x'), "URL-encoded over 10 MiB"},
      {"multipart/form-data", good, "no boundary"},
      {"multipart/form-data; boundary=" + std::string(71, 'b'), good, "boundary too long"},
      {"multipart/form-data; boundary=b", good.substr(0, good.size() - 9), "no closing boundary"},
      {"multipart/form-data; boundary=b", "--b\r\nno colon\r\n\r\nB\r\n--b--", "bad part header"},
      {"multipart/form-data; boundary=b", "no delimiter at all", "no opening boundary"},
      {"multipart/form-data; boundary=b",
       Multipart("b", field + "|" + field.substr(0, field.size() - 1) +
                          std::string(kMultipartFormAllowance, 'x')),
       "values over 32 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Every case also sends editor=q in the query, and that value must survive the refused body.
    Request r = FormRequest("POST", c.content_type, "editor=q", c.body);
    Form form = testing_support::Await(ReadForm(r, kNames));
    EXPECT_TRUE(form.body_error);
    // Even a body refused after its title part was parsed leaves title unset.
    EXPECT_FALSE(form.Has("title"));
    EXPECT_EQ(form.Value("editor"), "q");
  }

  // The URL-encoded limit is inclusive.
  Request at_limit = FormRequest("POST", "application/x-www-form-urlencoded", "",
                                 "title=B&editor=" + std::string(kUrlEncodedFormLimit - 15, 'x'));
  // With kUrlEncodedFormLimit - 15 filler bytes the body is exactly kUrlEncodedFormLimit long, one
  // byte shorter than the refused case above.
  Form form = testing_support::Await(ReadForm(at_limit, kNames));
  EXPECT_FALSE(form.body_error);
  EXPECT_EQ(form.Value("title"), "B");
}

}  // namespace
}  // namespace platform::http
