/*
 * Runs scalar text through typed_scalar, which takes a tag, a flag that is true for plain text and
 * false for quoted, and the text itself, and checks the type and normalised value it gives back.
 * That result is what whole_number and key_text work on, so numbers and mapping keys depend on the
 * typing being right first. yaml_string goes the other way and must quote whatever the typing
 * would not read back as the same string.
 */
#include "accounts/yaml_scalar.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using accounts::ScalarType;

// What js-yaml 4, the agent server's reader, loads for each plain scalar (as the settings
// test's own run of it shows for the numbers it meets there).
TEST(YamlScalar, PlainScalarsAreTypedAsTheServersReaderTypesThem) {
  struct Case {
    std::string text;
    ScalarType type;
    // Integers come back in decimal without a plus sign, base prefix or underscores: 0x1F4 is 256
    // + 240 + 4 = 500, and 0o144 is 64 + 32 + 4 = 100. A leading zero alone does not mean octal,
    // so 0755 is 755. Strings and timestamps keep their text.
    std::string value;
  } cases[] = {
      {"", ScalarType::Null, ""},
      {"~", ScalarType::Null, ""},
      {"Null", ScalarType::Null, ""},
      {"nULL", ScalarType::String, "nULL"},
      {"True", ScalarType::Bool, "true"},
      {"yes", ScalarType::String, "yes"},
      {"off", ScalarType::String, "off"},
      {"500", ScalarType::Int, "500"},
      {"+12", ScalarType::Int, "12"},
      {"-0", ScalarType::Int, "0"},
      {"0755", ScalarType::Int, "755"},
      {"0x1F4", ScalarType::Int, "500"},
      {"0X1F4", ScalarType::String, "0X1F4"},
      {"-0x1F", ScalarType::Int, "-31"},
      {"0o144", ScalarType::Int, "100"},
      {"0b101", ScalarType::Int, "5"},
      {"1_000", ScalarType::Int, "1000"},
      {"1_", ScalarType::String, "1_"},
      {"_1", ScalarType::String, "_1"},
      {"0x", ScalarType::String, "0x"},
      {"99999999999999999999", ScalarType::Int, "99999999999999999999"},
      {"30000.0", ScalarType::Float, "30000"},
      {"1e3", ScalarType::Float, "1000"},
      {".5", ScalarType::Float, "0.5"},
      {"-.5", ScalarType::String, "-.5"},
      {"1.", ScalarType::Float, "1"},
      {"-.Inf", ScalarType::Float, "-inf"},
      {".NaN", ScalarType::Float, "nan"},
      {"1e3_", ScalarType::String, "1e3_"},
      {"2001-12-14", ScalarType::Timestamp, "2001-12-14"},
      {"2001-12-14 21:59:43.10 -5", ScalarType::Timestamp, "2001-12-14 21:59:43.10 -5"},
      {"2001-1-14", ScalarType::String, "2001-1-14"},
      {"1:30", ScalarType::String, "1:30"},
      {"zhipu-official", ScalarType::String, "zhipu-official"},
  };
  for (const auto& c : cases) {
    const auto typed = accounts::typed_scalar("", true, c.text);
    // Stops the test here on an empty result, because the next lines dereference it.
    ASSERT_TRUE(typed.has_value()) << c.text;
    EXPECT_EQ(typed->type, c.type) << c.text;
    EXPECT_EQ(typed->value, c.value) << c.text;
  }
  // Quoted, it is the text itself.
  EXPECT_EQ(accounts::typed_scalar("", false, "500")->type, ScalarType::String);
}

TEST(YamlScalar, ATagNamesTheTypeOrTheValueDoesNotFit) {
  const std::string core = std::string(accounts::kCoreTagPrefix);
  // An explicit tag outweighs the quotes: quoted 0x10 is still read as the integer 16.
  EXPECT_EQ(accounts::typed_scalar(core + "int", false, "0x10")->value, "16");
  EXPECT_EQ(accounts::typed_scalar(core + "str", true, "500")->type, ScalarType::String);
  EXPECT_EQ(accounts::typed_scalar("!", true, "12")->type, ScalarType::String);
  EXPECT_EQ(accounts::typed_scalar(core + "float", true, "3")->value, "3");
  // Text that does not fit its core tag gives no value at all; it does not fall back to a string.
  EXPECT_EQ(accounts::typed_scalar(core + "int", true, "notice"), std::nullopt);
  EXPECT_EQ(accounts::typed_scalar(core + "bool", true, "yes"), std::nullopt);
  EXPECT_EQ(accounts::typed_scalar(core + "null", true, "x"), std::nullopt);
  EXPECT_EQ(accounts::typed_scalar("!local", true, "x")->type, ScalarType::Other);
  EXPECT_EQ(accounts::shown_tag(core + "int"), "!!int");
}

TEST(YamlScalar, NumbersKeysAndStringsAsTheServerWritesThem) {
  const auto whole = [](const std::string& text) { return accounts::whole_number(*accounts::typed_scalar("", true, text)); };
  EXPECT_EQ(whole("0x1F4"), 500);
  EXPECT_EQ(whole("30000.0"), 30000);
  EXPECT_EQ(whole("1.5"), std::nullopt);
  // Typed as Int above, since its digits are kept as text, but 20 nines exceed what 64 bits can
  // hold, so there is no whole number.
  EXPECT_EQ(whole("99999999999999999999"), std::nullopt);
  EXPECT_EQ(whole("full"), std::nullopt);

  // Keys: the text that String() makes of the value in JavaScript.
  const auto key = [](const std::string& text) { return accounts::key_text(*accounts::typed_scalar("", true, text)); };
  EXPECT_EQ(key("0x1"), "1");
  EXPECT_EQ(key("1.0"), "1");
  EXPECT_EQ(key("~"), "null");
  // JavaScript switches to exponent form from 1e21 upwards and below 1e-6, hence the plain
  // 0.000001 further down.
  EXPECT_EQ(key("1e21"), "1e+21");
  EXPECT_EQ(key("1e-7"), "1e-7");
  EXPECT_EQ(key("0.000001"), "0.000001");
  // Integer keys go through a double as well: the digits past its precision are lost and zeros
  // fill the places.
  EXPECT_EQ(key("123456789012345678901"), "123456789012345680000");
  EXPECT_EQ(key(".inf"), "Infinity");

  EXPECT_EQ(accounts::yaml_string("zhipu-official"), "zhipu-official");
  // Left bare, this would be read back as a number.
  EXPECT_EQ(accounts::yaml_string("3"), "\"3\"");
  EXPECT_EQ(accounts::yaml_string("true"), "\"true\"");
  // The three bytes at the end are U+2028, a line separator, which YAML escapes as \L.
  EXPECT_EQ(accounts::yaml_string("a \"b\"\n\xE2\x80\xA8"), "\"a \\\"b\\\"\\x0A\\L\"");
}

}  // namespace
