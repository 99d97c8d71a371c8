#pragma once
// A YAML scalar typed as the agent server's reader types it: js-yaml (4.x) with its default
// schema, YAML 1.2's core schema and the timestamps. A plain scalar is a null, a boolean, an
// integer ("0x1F4", "0o144", "1_000", "+12"), a float ("30000.0", ".5", ".inf"), a timestamp or
// a string; a quoted or block scalar is a string; a tag names the type ("!!int" "500" is the
// integer 500; "!" and "!!str" a string). Pure: no parser, only the scalar's tag, style and text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace accounts {

enum class ScalarType : std::uint8_t { Null, Bool, Int, Float, Timestamp, String, Other };

/// A scalar's type and its value in one written form, so that two scalars are the same value
/// exactly when both are equal: an integer in decimal (beyond 64 bits its digits as written,
/// lowercase, underscores gone), a float as the shortest decimal that reads back, "true" or
/// "false", the text of a string, a timestamp or a scalar of another tag (that tag before it).
struct TypedScalar {
  ScalarType type = ScalarType::String;
  std::string value;
  bool operator==(const TypedScalar&) const = default;
};

/// The tag of the core schema's types in full ("tag:yaml.org,2002:" and the name).
inline constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

/// The scalar typed: `tag` as the parser resolved it (empty for none, "!" for the
/// non-specific one), `plain` for a plain scalar. None when a tag of the core schema (null,
/// bool, int, float, timestamp) does not fit the text ("!!int notice"), which the agent
/// server's reader refuses.
std::optional<TypedScalar> typed_scalar(std::string_view tag, bool plain, std::string_view text);

/// The tag as written short: "!!int" for the core schema's, the tag itself otherwise.
std::string shown_tag(std::string_view tag);

/// The value as a signed 64-bit integer: an integer in range, or a float that is a whole number
/// in range (as the agent server's numbers are read); none otherwise.
std::optional<std::int64_t> whole_number(const TypedScalar& scalar);

/// The text that the agent server's reader makes of the scalar as a key of a mapping, where two
/// keys of the same text are one key ("1" and "0x1", "~" and "null" as plain scalars).
std::string key_text(const TypedScalar& scalar);

/// True when the text written plain reads as the string itself (not a null, a number, a
/// boolean, a timestamp or YAML's own syntax).
bool reads_plain_as_string(std::string_view text);

/// The text written so that YAML reads it as this string: plain where it reads so, else
/// double-quoted with escapes.
std::string yaml_string(std::string_view text);

}  // namespace accounts
