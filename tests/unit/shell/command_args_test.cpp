/*
 * Checks that the readers of CommandArgs return a key's value or fail with an exact error text. A
 * Case names a reader, a command, a payload and a key; the parameterised test builds the
 * arguments, calls the reader and compares a single text, because the show overloads turn both
 * values and errors into strings. The prefix constants hold the part of an error that names the
 * key and the command. A separate test at the end reads several keys in one call.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "shell/command.h"

namespace {

using shell::CommandArgs;
using Json = core::Json;

// Runs one reader and turns its outcome into a text: the value as JSON, or text.
using Reader = std::function<std::string(const CommandArgs&, const std::string&)>;

// A value is shown as JSON and keeps its quotes, while an error stands bare. The path /w therefore
// shows as "/w" in quotes, and an empty text as two quotes, not as nothing.
std::string show(const core::Result<std::string>& r) { return r.ok() ? Json(r.value()).dump() : r.error(); }
// Tells three outcomes apart: an error, no value, and a value. The word absent has no quotes, so a
// stored text of the same letters would still look different.
std::string show(const core::Result<std::optional<std::string>>& r) {
  if (!r.ok()) return r.error();
  return r.value() ? Json(*r.value()).dump() : "absent";
}
std::string show(const core::Result<bool>& r) { return r.ok() ? Json(r.value()).dump() : r.error(); }
std::string show(const core::Result<std::vector<std::string>>& r) {
  return r.ok() ? Json(r.value()).dump() : r.error();
}
// Prints the integer in full, so both ends of the signed range are compared digit by digit,
// without the rounding a double would bring.
std::string show(const core::Result<std::int64_t>& r) { return r.ok() ? std::to_string(r.value()) : r.error(); }
// A separate unsigned overload keeps 18446744073709551615 as it is; read as a signed number, the
// same bits would print as -1.
std::string show(const core::Result<std::uint64_t>& r) { return r.ok() ? std::to_string(r.value()) : r.error(); }
// The value is a double by now, so a payload of 40 shows as 40.0. The expected text thus also
// proves that a JSON integer is accepted and converted.
std::string show(const core::Result<std::optional<double>>& r) {
  if (!r.ok()) return r.error();
  return r.value() ? Json(*r.value()).dump() : "absent";
}

// Each reader joins one method of CommandArgs with the show overload for its result type. That
// gives them one signature, so methods with different result types can share a table and a test
// body.
const Reader kText = [](const CommandArgs& a, const std::string& k) { return show(a.text(k)); };
const Reader kOptionalText = [](const CommandArgs& a, const std::string& k) { return show(a.optional_text(k)); };
const Reader kBoolean = [](const CommandArgs& a, const std::string& k) { return show(a.boolean(k)); };
const Reader kTextList = [](const CommandArgs& a, const std::string& k) { return show(a.text_list(k)); };
const Reader kInt64 = [](const CommandArgs& a, const std::string& k) { return show(a.int64(k)); };
const Reader kUint64 = [](const CommandArgs& a, const std::string& k) { return show(a.uint64(k)); };
const Reader kOptionalNumber = [](const CommandArgs& a, const std::string& k) { return show(a.optional_number(k)); };

struct Case {
  // Becomes the test's name through the generator at the end of the suite, so it must be unique
  // and hold only letters, digits and underscores.
  const char* label;
  Reader reader;
  const char* command;
  const char* payload;  // JSON text; nullptr for a bytes payload
  const char* key;
  // Either the shown value or the whole error, prefix included; the comparison is exact, so a
  // changed word in a message fails the case.
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.label; }

class CommandArgsTest : public ::testing::TestWithParam<Case> {};

TEST_P(CommandArgsTest, ReadsOrFailsWithTheExactText) {
  const Case& c = GetParam();
  // Stays empty for a null pointer, which is how CommandArgs is told of a bytes payload. That is
  // not the same as the JSON text null: there the payload exists but has no keys, and the error
  // speaks of a required key instead.
  std::optional<Json> payload;
  // Parsing from text keeps integers and floating-point numbers apart, so 5 is reported as an
  // integer and 2.0 as floating point, although both are whole.
  if (c.payload) payload = Json::parse(c.payload);
  const CommandArgs args(c.command, payload);
  EXPECT_EQ(c.reader(args, c.key), c.expected);
}

// The key comes first, then the command. A payload with repo_name instead of repoName fails as if
// the key were not there, so key names are matched exactly and no other spelling is tried.
const std::string kCreate = "invalid args `repoName` for command `backup_github_create_repo`: ";
// Behind this prefix "invalid type" means the wrong kind of JSON value and "invalid value" an
// integer out of range. 1.5 and even 100.0 give the first; 9223372036854775808, one above the
// signed maximum, gives the second.
const std::string kPacing = "invalid args `chunkLimit` for command `xiaoai_pacing_set`: ";
// A payload that is an array or null is treated like an object without the key, while a key that
// holds null is a type error for a required text.
const std::string kInit = "invalid args `path` for command `backup_init`: ";
// A bad element is reported like a single text, without its position: ["a",1] fails with integer
// `1`, expected a string. Only a value that is no list at all gives "expected a sequence".
const std::string kFiles = "invalid args `files` for command `backup_commit_selected`: ";
// Nothing is converted to a boolean: the text "true" and the number 1 both fail.
const std::string kPush = "invalid args `push` for command `backup_commit_selected`: ";
// A text quoted in an error is escaped for quotes, backslashes and line breaks, so the message
// stays on one line; characters such as 大声 are kept as they are.
const std::string kVolume = "invalid args `volume` for command `xiaoai_say`: ";
// For an optional key, a payload without it, a null value and a payload that is no object all
// count as absent. A value of the wrong type or a bytes payload is still an error.
const std::string kOrg = "invalid args `org` for command `backup_github_create_repo`: ";

// Floating-point numbers in the errors are written without an exponent and without an empty
// fraction: 1e21 appears with all its digits, -0.00012 stays as it is and 2.0 becomes 2.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CommandArgsTest,
    ::testing::Values(
        // text
        Case{"text", kText, "backup_init", R"({"path":"/w","extra":1})", "path", R"("/w")"},
        Case{"text_empty", kText, "backup_init", R"({"path":""})", "path", R"("")"},
        Case{"text_wrong_key", kText, "backup_github_create_repo", R"({"repo_name":"x"})", "repoName",
             kCreate + "command backup_github_create_repo missing required key repoName"},
        Case{"text_null", kText, "backup_init", R"({"path":null})", "path", kInit + "invalid type: null, expected a string"},
        Case{"text_integer", kText, "backup_init", R"({"path":5})", "path",
             kInit + "invalid type: integer `5`, expected a string"},
        Case{"text_negative", kText, "backup_init", R"({"path":-7})", "path",
             kInit + "invalid type: integer `-7`, expected a string"},
        Case{"text_bool", kText, "backup_init", R"({"path":true})", "path",
             kInit + "invalid type: boolean `true`, expected a string"},
        Case{"text_float", kText, "backup_init", R"({"path":1.5})", "path",
             kInit + "invalid type: floating point `1.5`, expected a string"},
        Case{"text_whole_float", kText, "backup_init", R"({"path":2.0})", "path",
             kInit + "invalid type: floating point `2`, expected a string"},
        Case{"text_large_float", kText, "backup_init", R"({"path":1e21})", "path",
             kInit + "invalid type: floating point `1000000000000000000000`, expected a string"},
        Case{"text_small_float", kText, "backup_init", R"({"path":-0.00012})", "path",
             kInit + "invalid type: floating point `-0.00012`, expected a string"},
        Case{"text_array", kText, "backup_init", R"({"path":[]})", "path", kInit + "invalid type: sequence, expected a string"},
        Case{"text_object", kText, "backup_init", R"({"path":{}})", "path", kInit + "invalid type: map, expected a string"},
        Case{"text_payload_array", kText, "backup_init", R"(["/w"])", "path",
             kInit + "command backup_init missing required key path"},
        Case{"text_payload_null", kText, "backup_init", "null", "path",
             kInit + "command backup_init missing required key path"},
        Case{"text_bytes", kText, "backup_init", nullptr, "path",
             kInit + "command backup_init expected a value for key path but the IPC call used a bytes payload"},
        // optional text
        Case{"optional_missing", kOptionalText, "backup_github_create_repo", R"({"path":"/w"})", "org", "absent"},
        Case{"optional_null", kOptionalText, "backup_github_create_repo", R"({"org":null})", "org", "absent"},
        Case{"optional_value", kOptionalText, "backup_github_create_repo", R"({"org":"acme"})", "org", R"("acme")"},
        Case{"optional_payload_not_object", kOptionalText, "backup_github_create_repo", "7", "org", "absent"},
        Case{"optional_wrong_type", kOptionalText, "backup_github_create_repo", R"({"org":false})", "org",
             kOrg + "invalid type: boolean `false`, expected a string"},
        Case{"optional_bytes", kOptionalText, "backup_github_create_repo", nullptr, "org",
             kOrg + "command backup_github_create_repo expected a value for key org but the IPC call used a bytes "
                    "payload"},
        // boolean
        Case{"boolean", kBoolean, "backup_commit_selected", R"({"push":false})", "push", "false"},
        Case{"boolean_text", kBoolean, "backup_commit_selected", R"({"push":"true"})", "push",
             kPush + R"(invalid type: string "true", expected a boolean)"},
        Case{"boolean_number", kBoolean, "backup_commit_selected", R"({"push":1})", "push",
             kPush + "invalid type: integer `1`, expected a boolean"},
        Case{"boolean_missing", kBoolean, "backup_commit_selected", R"({})", "push",
             kPush + "command backup_commit_selected missing required key push"},
        // list of texts
        Case{"list", kTextList, "backup_commit_selected", R"({"files":["a","b c"]})", "files", R"(["a","b c"])"},
        Case{"list_empty", kTextList, "backup_commit_selected", R"({"files":[]})", "files", "[]"},
        Case{"list_not_array", kTextList, "backup_commit_selected", R"({"files":"a"})", "files",
             kFiles + R"(invalid type: string "a", expected a sequence)"},
        Case{"list_bad_element", kTextList, "backup_commit_selected", R"({"files":["a",1]})", "files",
             kFiles + "invalid type: integer `1`, expected a string"},
        Case{"list_null_element", kTextList, "backup_commit_selected", R"({"files":[null]})", "files",
             kFiles + "invalid type: null, expected a string"},
        Case{"list_null", kTextList, "backup_commit_selected", R"({"files":null})", "files",
             kFiles + "invalid type: null, expected a sequence"},
        // signed 64-bit
        Case{"i64", kInt64, "xiaoai_pacing_set", R"({"chunkLimit":100})", "chunkLimit", "100"},
        Case{"i64_negative", kInt64, "xiaoai_pacing_set", R"({"chunkLimit":-9223372036854775808})", "chunkLimit",
             "-9223372036854775808"},
        Case{"i64_max", kInt64, "xiaoai_pacing_set", R"({"chunkLimit":9223372036854775807})", "chunkLimit",
             "9223372036854775807"},
        Case{"i64_text", kInt64, "xiaoai_pacing_set", R"({"chunkLimit":"100"})", "chunkLimit",
             kPacing + R"(invalid type: string "100", expected i64)"},
        Case{"i64_float", kInt64, "xiaoai_pacing_set", R"({"chunkLimit":1.5})", "chunkLimit",
             kPacing + "invalid type: floating point `1.5`, expected i64"},
        Case{"i64_whole_float", kInt64, "xiaoai_pacing_set", R"({"chunkLimit":100.0})", "chunkLimit",
             kPacing + "invalid type: floating point `100`, expected i64"},
        Case{"i64_too_large", kInt64, "xiaoai_pacing_set", R"({"chunkLimit":9223372036854775808})", "chunkLimit",
             kPacing + "invalid value: integer `9223372036854775808`, expected i64"},
        Case{"i64_null", kInt64, "xiaoai_pacing_set", R"({"chunkLimit":null})", "chunkLimit",
             kPacing + "invalid type: null, expected i64"},
        // unsigned 64-bit
        Case{"u64", kUint64, "xiaoai_pacing_set", R"({"chunkLimit":18446744073709551615})", "chunkLimit",
             "18446744073709551615"},
        Case{"u64_negative", kUint64, "xiaoai_pacing_set", R"({"chunkLimit":-1})", "chunkLimit",
             kPacing + "invalid value: integer `-1`, expected u64"},
        Case{"u64_text", kUint64, "xiaoai_pacing_set", R"({"chunkLimit":"1"})", "chunkLimit",
             kPacing + R"(invalid type: string "1", expected u64)"},
        // optional number
        Case{"number_integer", kOptionalNumber, "xiaoai_say", R"({"volume":40})", "volume", "40.0"},
        Case{"number_float", kOptionalNumber, "xiaoai_say", R"({"volume":0.25})", "volume", "0.25"},
        Case{"number_missing", kOptionalNumber, "xiaoai_say", R"({"text":"hi"})", "volume", "absent"},
        Case{"number_null", kOptionalNumber, "xiaoai_say", R"({"volume":null})", "volume", "absent"},
        Case{"number_text", kOptionalNumber, "xiaoai_say", R"({"volume":"loud"})", "volume",
             kVolume + R"(invalid type: string "loud", expected f64)"},
        Case{"number_escaped_text", kOptionalNumber, "xiaoai_say", R"({"volume":"a\"b\\c\n"})", "volume",
             kVolume + R"(invalid type: string "a\"b\\c\n", expected f64)"},
        Case{"number_unicode_text", kOptionalNumber, "xiaoai_say", R"({"volume":"大声"})", "volume",
             kVolume + "invalid type: string \"大声\", expected f64"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

// Several texts are read in the order given, so the first bad key is the one reported.
TEST(CommandArgsTexts, ReadsInOrderAndStopsAtTheFirstFailure) {
  // The values come back in the order of the requested keys, here the path before the file, so a
  // caller can pick them by position.
  const shell::CommandArgs good("backup_file_diff", core::Json{{"path", "/w"}, {"file", "a.txt"}});
  auto both = good.texts({"path", "file"});
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(both.value(), (std::vector<std::string>{"/w", "a.txt"}));

  // Two of the three keys are bad: from holds a number and to is not there. The path reads well,
  // from fails, and its error is returned before to can matter.
  const shell::CommandArgs bad("backup_range_files", core::Json{{"path", "/w"}, {"from", 5}});
  auto failed = bad.texts({"path", "from", "to"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(),
            "invalid args `from` for command `backup_range_files`: invalid type: integer `5`, expected a string");
}

}  // namespace
