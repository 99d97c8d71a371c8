#include "github/curl_output.h"

#include <gtest/gtest.h>

#include "github/ahead_behind.h"

namespace {

TEST(CurlOutput, SplitsTheBodyFromTheStatusAtTheLastLineFeed) {
  const struct {
    std::string output;
    std::uint16_t status;
    std::string body;
  } cases[] = {
      {"{\"login\":\"a\"}\n200", 200, "{\"login\":\"a\"}"},
      {"line one\nline two\n201", 201, "line one\nline two"},
      {"body ending in a line feed\n\n404", 404, "body ending in a line feed\n"},
      {"\n000", 0, ""},
      {"no line feed at all", 0, "no line feed at all"},
      {"", 0, ""},
      {"x\n+204", 204, "x"},
      {"x\n 302 \r", 302, "x"},
      {"x\n99999", 0, "x"},
      {"x\n65535", 65535, "x"},
      {"x\n65536", 0, "x"},
      {"x\n-1", 0, "x"},
      {"x\n+", 0, "x"},
      {"x\n2O0", 0, "x"},
      {"x\n", 0, "x"},
  };
  for (const auto& c : cases) {
    const auto split = github::split_curl_output(c.output);
    EXPECT_EQ(split.status, c.status) << c.output;
    EXPECT_EQ(split.body, c.body) << c.output;
  }
}

TEST(CurlOutput, CurlsErrorIsItsNumberedLine) {
  const struct {
    std::string errors;
    std::string line;
  } cases[] = {
      {"curl: (60) SSL certificate problem: self-signed certificate in certificate chain\n"
       "More details here: https://curl.se/docs/sslcerts.html\n\n"
       "curl failed to verify the legitimacy of the server and therefore could not\n"
       "establish a secure connection to it. To learn more about this situation and\n"
       "how to fix it, please visit the web page mentioned above.\n",
       "curl: (60) SSL certificate problem: self-signed certificate in certificate chain"},
      {"curl: (7) Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to server\n",
       "curl: (7) Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to server"},
      {"Warning: something\r\ncurl: (28) Operation timed out after 30001 milliseconds\r\n",
       "curl: (28) Operation timed out after 30001 milliseconds"},
      // Without a numbered line, the last line that says anything.
      {"first\nlast words\n\n", "last words"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(github::curl_error_line(c.errors), c.line) << c.errors;
}

TEST(AheadBehind, ReadsBothSidesOfTheFirstTab) {
  using Counts = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  const struct {
    std::string text;
    Counts expected;
  } cases[] = {
      {"3\t0", Counts({3, 0})},
      {" 4 \t 5 ", Counts({4, 5})},
      {"+2\t1", Counts({2, 1})},
      {"x\t2", Counts({0, 2})},
      {"-1\t2", Counts({0, 2})},
      {"4294967295\t4294967296", Counts({4294967295u, 0})},
      {"1\t2\t3", Counts({1, 0})},
      {"\t", Counts({0, 0})},
      {"3 0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(github::parse_ahead_behind(c.text), c.expected) << c.text;
}

}  // namespace
