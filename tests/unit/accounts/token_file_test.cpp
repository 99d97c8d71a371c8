/*
 * Checks how a device id is derived from a time and how new sign-in values are merged into an
 * existing token file. The merge takes the old text, if any, and gives a JSON object that
 * token_file_text prints, so the rows compare the final bytes. Unreadable JSON is replaced, while
 * valid JSON of another shape is refused.
 */
#include "accounts/token_file.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

TEST(DeviceId, KnownInstants) {
  EXPECT_EQ(accounts::make_device_id(0), "2ABB36F176F54A93");
  // 1704067200 seconds after the epoch is 2024-01-01 00:00:00 UTC.
  const auto new_year_2024 = std::chrono::system_clock::time_point(std::chrono::seconds(1704067200));
  EXPECT_EQ(accounts::make_device_id(accounts::device_id_seed(new_year_2024)), "AEB9BDAF7293B378");
  const auto before_1970 = std::chrono::system_clock::time_point(std::chrono::seconds(-5));
  // A time before the epoch is clamped to 0; a negative count cast to unsigned would give a huge
  // seed.
  EXPECT_EQ(accounts::device_id_seed(before_1970), 0u);
}

TEST(TokenFile, MergeKeepsOrReplacesTheDeviceId) {
  struct Case {
    const char* name;
    // nullopt stands for no file and "" for an empty one; both start afresh.
    std::optional<std::string> old_text;
    std::string file;  // the written text
  } cases[] = {
      {"no file", std::nullopt,
       "{\n  \"deviceId\": \"NEWID\",\n  \"passToken\": \"pt\",\n  \"userId\": \"42\"\n}"},
      {"kept device id, old values replaced", R"({"deviceId":" keep me ","userId":"1","passToken":"old"})",
       "{\n  \"deviceId\": \" keep me \",\n  \"passToken\": \"pt\",\n  \"userId\": \"42\"\n}"},
      {"blank device id", R"({"deviceId":"   "})",
       "{\n  \"deviceId\": \"NEWID\",\n  \"passToken\": \"pt\",\n  \"userId\": \"42\"\n}"},
      {"empty device id", R"({"deviceId":""})",
       "{\n  \"deviceId\": \"NEWID\",\n  \"passToken\": \"pt\",\n  \"userId\": \"42\"\n}"},
      {"numeric device id", R"({"deviceId":12})",
       "{\n  \"deviceId\": \"NEWID\",\n  \"passToken\": \"pt\",\n  \"userId\": \"42\"\n}"},
      {"extra members kept, null dropped",
       R"({"zeta":{"b":[],"a":{}},"gone":null,"count":3,"名字":"小爱","deviceId":"D"})",
       "{\n  \"count\": 3,\n  \"deviceId\": \"D\",\n  \"passToken\": \"pt\",\n  \"userId\": \"42\",\n"
       "  \"zeta\": {\n    \"a\": {},\n    \"b\": []\n  },\n  \"名字\": \"小爱\"\n}"},
      {"invalid JSON starts afresh", "{not json",
       "{\n  \"deviceId\": \"NEWID\",\n  \"passToken\": \"pt\",\n  \"userId\": \"42\"\n}"},
      {"empty file starts afresh", "",
       "{\n  \"deviceId\": \"NEWID\",\n  \"passToken\": \"pt\",\n  \"userId\": \"42\"\n}"},
      // Nested too deep is no JSON that the file could hold: the file starts afresh.
      {"a member nested too deep", "{\"deviceId\":\"D\",\"deep\":" + test_support::nested_arrays(70'000) + "}",
       "{\n  \"deviceId\": \"NEWID\",\n  \"passToken\": \"pt\",\n  \"userId\": \"42\"\n}"},
      {"arrays nested too deep", test_support::nested_arrays(70'000),
       "{\n  \"deviceId\": \"NEWID\",\n  \"passToken\": \"pt\",\n  \"userId\": \"42\"\n}"},
  };
  for (const auto& c : cases) {
    const auto merged = accounts::merge_token_file(c.old_text, "42", "pt", "NEWID");
    ASSERT_TRUE(merged.ok()) << c.name << ": " << merged.error();
    // Members come out sorted by bytes, so "名字" follows "zeta". A kept device id retains its outer
    // blanks, but one of blanks alone gives way to NEWID.
    EXPECT_EQ(accounts::token_file_text(*merged), c.file) << c.name;
  }
}

TEST(TokenFile, JsonThatIsNoObjectIsRefused) {
  // These all parse, so they are refused and not overwritten as broken text would be.
  for (const char* text : {"[]", "[{\"userId\":\"1\"}]", "\"text\"", "3", "null"}) {
    const auto merged = accounts::merge_token_file(std::string(text), "42", "pt", "NEWID");
    ASSERT_FALSE(merged.ok()) << text;
    EXPECT_EQ(merged.error(), "token 文件格式异常") << text;
  }
}

}  // namespace
