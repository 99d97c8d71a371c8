/*
 * Reads typed arguments out of a call's JSON payload and words the failure when one does not fit.
 * Each single-key reader first asks value_at for a pointer to the value, which settles the
 * bytes-payload and missing-key cases, then checks the JSON type and converts. Type mismatches go
 * through invalid_type, which describes the value found, and every failure ends in invalid_args,
 * which adds the key and command. Nothing is modified, so the readers may be called in any order.
 */
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "shell/command.h"

namespace shell {
namespace {

// The reader's failures all share one frame; only the reason differs.
core::Failure invalid_args(std::string_view key, const std::string& command, const std::string& reason) {
  std::string text = "invalid args `";
  text.append(key);
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return core::fail(std::move(text));
}

// Rust-style Display of an f64: shortest round-trip digits, never an exponent, no ".0".
std::string format_float_like_display(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  // Shortest round-trip digits in scientific form, then written out without an exponent.
  char buffer[64];
  // The shortest scientific form of a double needs far fewer than 64 characters, so the buffer
  // always suffices.
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (error != std::errc()) return "0";
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  std::string result;
  if (text.front() == '-') {
    result += '-';
    text.remove_prefix(1);
  }
  // The text now has the form "1.5e+03": the part before the "e" gives the digits "15", the part
  // after it the exponent 3.
  const auto e_at = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  // from_chars does not accept a leading plus sign, so it is stepped over; otherwise the exponent
  // would stay 0. A minus sign is parsed as part of the number.
  std::from_chars(text.data() + e_at + 1 + (text[e_at + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The decimal point sits after digit number exponent + 1.
  const int point = exponent + 1;
  // Three layouts follow. 0.00015 has digits "15" and point -3, giving "0." plus three zeros plus
  // "15". 1500 has point 4, so two zeros are appended. 12.5 has digits "125" and point 2, so the
  // point falls inside them.
  if (point <= 0) {
    result += "0.";
    result.append(static_cast<std::size_t>(-point), '0');
    result += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    result += digits;
    result.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    result += digits.substr(0, static_cast<std::size_t>(point));
    result += '.';
    result += digits.substr(static_cast<std::size_t>(point));
  }
  return result;
}

// Scalars are shown with their value, but arrays and objects by kind only, so a failure text never
// contains a whole nested structure.
std::string describe_json_found(const core::Json& value) {
  switch (value.type()) {
    case core::Json::value_t::null: return "null";
    case core::Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case core::Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case core::Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case core::Json::value_t::number_float:
      return "floating point `" + format_float_like_display(value.get<double>()) + "`";
    case core::Json::value_t::string:
      // dump adds the quotes and escapes. The replace handler matters because the default one
      // throws on invalid UTF-8, which would turn a readable failure into an exception.
      return "string " + value.dump(-1, ' ', false, core::Json::error_handler_t::replace);
    case core::Json::value_t::array: return "sequence";
    case core::Json::value_t::object: return "map";
    case core::Json::value_t::binary: return "byte array";
    case core::Json::value_t::discarded: return "null";
  }
  return "null";
}

std::string invalid_type(const core::Json& found, std::string_view wanted) {
  std::string text = "invalid type: ";
  text += describe_json_found(found);
  text += ", expected ";
  text.append(wanted);
  return text;
}

}  // namespace

CommandArgs::CommandArgs(std::string command, std::optional<core::Json> payload)
    : command_(std::move(command)), payload_(std::move(payload)) {}

namespace {

// The value under `key`: the bytes-payload and missing-key failures come first, as for every kind.
// `optional` turns a missing key (or a payload that is not an object) into no value.
core::Result<const core::Json*> value_at(const std::string& command, const std::optional<core::Json>& payload,
                                          std::string_view key, bool optional) {
  // A bytes payload fails even for optional readers: with no JSON at all, the key cannot be called
  // merely absent.
  if (!payload) {
    return invalid_args(key, command,
                        "command " + command + " expected a value for key " + std::string(key) +
                            " but the IPC call used a bytes payload");
  }
  if (payload->is_object()) {
    auto found = payload->find(key);
    // The pointer refers into the payload, so it is valid only while the CommandArgs lives. A key
    // holding null is found here and gives a non-null pointer; the readers deal with the null
    // themselves.
    if (found != payload->end()) return &*found;
  }
  if (optional) return static_cast<const core::Json*>(nullptr);
  return invalid_args(key, command, "command " + command + " missing required key " + std::string(key));
}

}  // namespace

core::Result<std::string> CommandArgs::text(std::string_view key) const {
  auto value = value_at(command_, payload_, key, false);
  if (!value.ok()) return value.failure();
  // The first star opens the Result, the second follows the pointer, which cannot be null because
  // the key was required.
  const core::Json& json = **value;
  if (!json.is_string()) return invalid_args(key, command_, invalid_type(json, "a string"));
  return json.get<std::string>();
}

core::Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  auto value = value_at(command_, payload_, key, true);
  if (!value.ok()) return value.failure();
  // The pointer test must come first: a missing key gives a null pointer, an explicit JSON null a
  // pointer to a null value.
  if (*value == nullptr || (*value)->is_null()) return std::optional<std::string>();
  const core::Json& json = **value;
  if (!json.is_string()) return invalid_args(key, command_, invalid_type(json, "a string"));
  return std::optional<std::string>(json.get<std::string>());
}

core::Result<bool> CommandArgs::boolean(std::string_view key) const {
  auto value = value_at(command_, payload_, key, false);
  if (!value.ok()) return value.failure();
  const core::Json& json = **value;
  if (!json.is_boolean()) return invalid_args(key, command_, invalid_type(json, "a boolean"));
  return json.get<bool>();
}

core::Result<std::vector<std::string>> CommandArgs::text_list(std::string_view key) const {
  auto value = value_at(command_, payload_, key, false);
  if (!value.ok()) return value.failure();
  const core::Json& json = **value;
  if (!json.is_array()) return invalid_args(key, command_, invalid_type(json, "a sequence"));
  std::vector<std::string> texts;
  texts.reserve(json.size());
  for (const auto& element : json) {
    // One wrong element fails the whole list, and the text describes that element, not the list.
    if (!element.is_string()) return invalid_args(key, command_, invalid_type(element, "a string"));
    texts.push_back(element.get<std::string>());
  }
  return texts;
}

core::Result<std::int64_t> CommandArgs::int64(std::string_view key) const {
  auto value = value_at(command_, payload_, key, false);
  if (!value.ok()) return value.failure();
  const core::Json& json = **value;
  // is_number_integer is also true for unsigned values, so those are excluded here and
  // range-checked below. The JSON parser stores non-negative literals as unsigned, which makes the
  // second branch the usual one for them.
  if (json.is_number_integer() && !json.is_number_unsigned()) return json.get<std::int64_t>();
  if (json.is_number_unsigned()) {
    const auto number = json.get<std::uint64_t>();
    // 9223372036854775807 still passes; one more fails as an invalid value, where the plain cast
    // would turn it negative.
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return invalid_args(key, command_, "invalid value: integer `" + std::to_string(number) + "`, expected i64");
    }
    return static_cast<std::int64_t>(number);
  }
  // Floating point numbers land here even when whole: 3.0 fails with "invalid type: floating point
  // `3`, expected i64".
  return invalid_args(key, command_, invalid_type(json, "i64"));
}

core::Result<std::uint64_t> CommandArgs::uint64(std::string_view key) const {
  auto value = value_at(command_, payload_, key, false);
  if (!value.ok()) return value.failure();
  const core::Json& json = **value;
  if (json.is_number_unsigned()) return json.get<std::uint64_t>();
  // Only signed values get this far. Negative ones fail, since a cast would wrap -1 to the largest
  // u64; the others convert unchanged.
  if (json.is_number_integer()) {
    const auto number = json.get<std::int64_t>();
    if (number < 0) {
      return invalid_args(key, command_, "invalid value: integer `" + std::to_string(number) + "`, expected u64");
    }
    return static_cast<std::uint64_t>(number);
  }
  return invalid_args(key, command_, invalid_type(json, "u64"));
}

core::Result<std::optional<double>> CommandArgs::optional_number(std::string_view key) const {
  auto value = value_at(command_, payload_, key, true);
  if (!value.ok()) return value.failure();
  if (*value == nullptr || (*value)->is_null()) return std::optional<double>();
  const core::Json& json = **value;
  if (!json.is_number()) return invalid_args(key, command_, invalid_type(json, "f64"));
  // Integers beyond 2^53 may be rounded, as a double cannot hold them all exactly.
  return std::optional<double>(json.get<double>());
}

core::Result<std::vector<std::string>> CommandArgs::texts(
    std::initializer_list<std::string_view> keys) const {
  std::vector<std::string> values;
  values.reserve(keys.size());
  for (const std::string_view key : keys) {
    auto value = text(key);
    // Stops at the first bad key, so the order of the keys decides which failure the page sees.
    if (!value.ok()) return value.failure();
    values.push_back(std::move(value.value()));
  }
  return values;
}

}  // namespace shell
