/*
 * Pins how hunk headers turn into numbers: parse_hunk_range reads one "start,count" pair and
 * parse_hunk_header both of them, and neither fails, as an unreadable number becomes 1.
 */
#include "backup/hunk_parser.h"

#include <gtest/gtest.h>

namespace backup {
namespace {

TEST(ParseHunkRange, MissingOrUnreadablePiecesCountAsOne) {
  using P = std::pair<std::uint32_t, std::uint32_t>;
  // Each number falls back alone: 4294967296 is one past 32 bits, so the start becomes 1 while the
  // count stays 7. One leading plus is allowed, a minus or blank is not.
  const struct {
    const char* text;
    P range;
  } cases[] = {
      {"3,2", {3, 2}},  {"3", {3, 1}},         {"0,0", {0, 0}},       {"5,0", {5, 0}},
      {"", {1, 1}},     {"+4,+2", {4, 2}},     {"x,2", {1, 2}},       {"2,x", {2, 1}},
      {"2,3,9", {2, 3}}, {"4294967295,1", {4294967295u, 1}},  {"4294967296,7", {1, 7}},
      {" 3,2", {1, 2}}, {"-3,2", {1, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_hunk_range(c.text), c.range) << c.text;
}

TEST(ParseHunkHeader, ReadsBothRangesOfGitHeaders) {
  const struct {
    const char* line;
    // The values stand as old start, old count, new start, new count. A written count of 0 is
    // kept; only a missing one becomes 1.
    HunkRange hunk;
  } cases[] = {
      {"@@ -3,2 +3,4 @@", {3, 2, 3, 4}},
      {"@@ -0,0 +1,3 @@", {0, 0, 1, 3}},                  // file added
      {"@@ -5,0 +6,2 @@ int main() {", {5, 0, 6, 2}},     // insertion after line 5
      {"@@ -2,3 +1,0 @@", {2, 3, 1, 0}},                 // deletion
      {"@@ -3 +3 @@", {3, 1, 3, 1}},                     // start-only ranges
      {"@@ -1 +1 @@ x+y @@ z", {1, 1, 1, 1}},
      {"@@", {1, 1, 1, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_hunk_header(c.line), c.hunk) << c.line;
}

}  // namespace
}  // namespace backup
