/*
 * Decides what a YAML scalar means and writes strings back as YAML. typed_scalar tests the text
 * against the forms of each type, from null to timestamp, and stores the value in one normal form,
 * so that "0x1F" and "31" end up alike; whole_number and key_text work from that stored form
 * rather than from the source text. The form checks run before the conversions integer_of and
 * float_of, which rely on them. yaml_string goes the other way and asks typed_scalar whether a
 * text can stand without quotes.
 */
#include "accounts/yaml_scalar.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace accounts {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_octal(char c) { return c >= '0' && c <= '7'; }

bool is_null_text(std::string_view text) { return text == "~" || text == "null" || text == "Null" || text == "NULL"; }

std::optional<bool> bool_value(std::string_view text) {
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;
  return std::nullopt;
}

// js-yaml's integer forms: an optional sign, then "0", or "0b", "0o" or "0x" and digits of that
// base, or decimal digits; underscores between the digits, none first or last.
bool is_integer_text(std::string_view text) {
  if (text.empty()) return false;
  std::size_t at = 0;
  if (text[0] == '-' || text[0] == '+') ++at;
  if (at < text.size() && text[at] == '0') {
    if (at + 1 == text.size()) return true;
    const char base = text[at + 1];
    // The scan starts after the base letter; `any` makes a bare "0x" fail, as it has no digit.
    const auto digits_of = [&](bool (*digit)(char)) {
      bool any = false;
      for (std::size_t i = at + 2; i < text.size(); ++i) {
        if (text[i] == '_') continue;
        if (!digit(text[i])) return false;
        any = true;
      }
      return any && text.back() != '_';
    };
    if (base == 'b') return digits_of([](char c) { return c == '0' || c == '1'; });
    if (base == 'x') return digits_of(is_hex);
    if (base == 'o') return digits_of(is_octal);
    // Any other character after a leading zero leaves a decimal number: "017" is 17, not octal.
    // "0_7" fails at the underscore and "0.5" at its point, which leaves both to the float check.
    ++at;
  }
  if (at < text.size() && text[at] == '_') return false;
  bool any = false;
  for (std::size_t i = at; i < text.size(); ++i) {
    if (text[i] == '_') continue;
    if (!is_digit(text[i])) return false;
    any = true;
  }
  return any && text.back() != '_';
}

// The digits of `text` (of base 2, 8, 10 or 16) in decimal; none past a length whose
// conversion would cost more than it is worth.
std::optional<std::string> in_decimal(std::string_view digits, unsigned base) {
  constexpr std::size_t kMostDigits = 64;
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits.size() > kMostDigits) return std::nullopt;
  std::vector<unsigned> decimal = {0};  // least significant first
  // Each step multiplies the number so far by the base and adds the new digit as the first carry.
  // "ff" in base 16: 15 gives the digits 5, 1; then 5*16+15=95 leaves 5 and carries 9, 1*16+9=25
  // leaves 5 and carries 2, and the 2 is appended: 255.
  for (const char c : digits) {
    unsigned carry = is_digit(c) ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
    for (auto& digit : decimal) {
      const unsigned value = digit * base + carry;
      digit = value % 10;
      carry = value / 10;
    }
    for (; carry > 0; carry /= 10) decimal.push_back(carry % 10);
  }
  std::string text;
  for (auto it = decimal.rbegin(); it != decimal.rend(); ++it) text += static_cast<char>('0' + *it);
  return text;
}

TypedScalar integer_of(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c != '_') digits += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  bool negative = false;
  std::string_view rest = digits;
  if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  unsigned base = 10;
  if (rest.size() > 1 && rest[0] == '0' && (rest[1] == 'b' || rest[1] == 'o' || rest[1] == 'x')) {
    base = rest[1] == 'b' ? 2 : rest[1] == 'o' ? 8 : 16;
    rest.remove_prefix(2);
  }
  auto decimal = in_decimal(rest, base);
  // Too long to convert: the digits stay as written, with sign and base prefix, so such a number
  // in hexadecimal and the same one in decimal count as different values.
  if (!decimal) return {ScalarType::Int, "big:" + digits};
  if (*decimal == "0") negative = false;
  return {ScalarType::Int, (negative ? "-" : "") + *decimal};
}

// js-yaml's float forms: [-+]?[0-9][0-9_]*(\.[0-9_]*)?([eE][-+]?[0-9]+)?, \.[0-9_]+ with the
// same exponent, [-+]?\.(inf|Inf|INF), \.(nan|NaN|NAN); not ending in "_".
bool is_float_text(std::string_view text) {
  if (text.empty() || text.back() == '_') return false;
  if (text == ".nan" || text == ".NaN" || text == ".NAN") return true;
  std::string_view unsigned_text = text;
  if (text[0] == '-' || text[0] == '+') unsigned_text.remove_prefix(1);
  if (unsigned_text == ".inf" || unsigned_text == ".Inf" || unsigned_text == ".INF") return true;
  std::size_t at = 0;
  const auto digits_or_blanks = [&] {
    const std::size_t start = at;
    while (at < text.size() && (is_digit(text[at]) || text[at] == '_')) ++at;
    return at > start;
  };
  if (text[0] == '.') {
    at = 1;
    if (!digits_or_blanks()) return false;
  } else {
    if (text[0] == '-' || text[0] == '+') ++at;
    // A digit must follow the sign, so "-.5" is no float while ".5" is one.
    if (at >= text.size() || !is_digit(text[at])) return false;
    digits_or_blanks();
    if (at < text.size() && text[at] == '.') {
      ++at;
      digits_or_blanks();
    }
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    const std::size_t start = at;
    while (at < text.size() && is_digit(text[at])) ++at;
    if (at == start) return false;
  }
  return at == text.size();
}

std::string shortest(double value) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string("nan");
}

std::optional<double> float_number(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c != '_') digits += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  const bool negative = !digits.empty() && digits[0] == '-';
  std::string_view rest = digits;
  if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) rest.remove_prefix(1);
  if (rest == ".inf") return negative ? -HUGE_VAL : HUGE_VAL;
  if (rest == ".nan") return std::nan("");
  double value = 0;
  // from_chars also knows "inf" and "nan", the forms float_of stores, so whole_number and key_text
  // can read those values again.
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (end != rest.data() + rest.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) value = HUGE_VAL;
  return negative ? -value : value;
}

TypedScalar float_of(std::string_view text) {
  const double value = float_number(text).value_or(0);
  if (std::isnan(value)) return {ScalarType::Float, "nan"};
  if (std::isinf(value)) return {ScalarType::Float, value > 0 ? "inf" : "-inf"};
  // The comparison also holds for negative zero, which turns "-0.0" into the same "0" as "0.0".
  return {ScalarType::Float, shortest(value == 0 ? 0.0 : value)};
}

// Moves `at` past the digits it took, even when there are too few; callers give up then, so the
// moved position does not matter. With `least` 0 it cannot fail.
bool digits_at(std::string_view text, std::size_t& at, std::size_t least, std::size_t most) {
  std::size_t count = 0;
  while (at < text.size() && count < most && is_digit(text[at])) ++at, ++count;
  return count >= least;
}

// js-yaml's timestamps: "YYYY-MM-DD", or with a time "YYYY-M-D(T| )H:MM:SS(.f)( Z|±H(:MM))".
bool is_timestamp_text(std::string_view text) {
  std::size_t at = 0;
  const auto expect = [&](char c) { return at < text.size() && text[at] == c && ++at; };
  if (!digits_at(text, at, 4, 4) || !expect('-')) return false;
  const std::size_t month = at;
  if (!digits_at(text, at, 1, 2) || !expect('-')) return false;
  const std::size_t day = at;
  if (!digits_at(text, at, 1, 2)) return false;
  // A date alone needs a two-digit month and day: day - month counts the month's digits and the
  // dash, so "2024-01-05" gives 3 while "2024-1-05" gives 2 and fails. With a time, one digit is
  // enough.
  if (at == text.size()) return day - month == 3 && at - day == 2;
  if (text[at] == 'T' || text[at] == 't') {
    ++at;
  } else {
    if (text[at] != ' ' && text[at] != '\t') return false;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  }
  if (!digits_at(text, at, 1, 2) || !expect(':') || !digits_at(text, at, 2, 2) || !expect(':') || !digits_at(text, at, 2, 2)) {
    return false;
  }
  if (expect('.')) digits_at(text, at, 0, text.size());
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (at == text.size()) return true;
  if (expect('Z')) return at == text.size();
  if (!expect('-') && !expect('+')) return false;
  if (!digits_at(text, at, 1, 2)) return false;
  // The offset is hours with optional minutes: "+8" and "+08:00" both pass, "+08:0" does not.
  if (expect(':') && !digits_at(text, at, 2, 2)) return false;
  return at == text.size();
}

// `type` is the tag without the core prefix. No value means that the text does not fit its tag,
// which parse turns into a failure. Apart from null, quoting plays no part here: a quoted "5"
// tagged int is an Int, while an empty text is null only when plain.
std::optional<TypedScalar> resolved_as(std::string_view type, std::string_view text, bool plain) {
  if (type == "null") {
    if (is_null_text(text) || (plain && text.empty())) return TypedScalar{ScalarType::Null, ""};
    return std::nullopt;
  }
  if (type == "bool") {
    if (auto value = bool_value(text)) return TypedScalar{ScalarType::Bool, *value ? "true" : "false"};
    return std::nullopt;
  }
  if (type == "int") {
    if (is_integer_text(text)) return integer_of(text);
    return std::nullopt;
  }
  if (type == "float") {
    if (is_float_text(text)) return float_of(text);
    return std::nullopt;
  }
  if (type == "timestamp") {
    if (is_timestamp_text(text)) return TypedScalar{ScalarType::Timestamp, std::string(text)};
    return std::nullopt;
  }
  if (type == "str") return TypedScalar{ScalarType::String, std::string(text)};
  // The NUL parts the tag from the text, so that a longer tag with a shorter text does not run
  // together into the same value.
  return TypedScalar{ScalarType::Other, std::string(kCoreTagPrefix) + std::string(type) + '\0' + std::string(text)};
}

// A number as JavaScript writes it (String(n)): the shortest digits that read back, in plain
// decimal from 1e-6 up to 1e21, in exponent form beyond.
std::string javascript_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return "0";
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (error != std::errc()) return "NaN";
  std::string_view written(buffer, static_cast<std::size_t>(end - buffer));
  std::string sign;
  if (written.front() == '-') {
    sign = "-";
    written.remove_prefix(1);
  }
  const std::size_t e = written.find('e');
  std::string digits;
  for (const char c : written.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exponent_text = written.substr(e + 1);
  // from_chars would stop at the "+" of "e+20" and leave the exponent 0.
  if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  const int k = static_cast<int>(digits.size());
  // n is where the decimal point falls, counted from the first digit, and k how many digits there
  // are. 1234.5 has the digits 12345, k 5 and n 4, which the second case splits. 1e20 has k 1 and
  // n 21 and gets 20 zeros; 1e-6 has n -5 and gets "0." and five zeros; 1e21 and 1e-7 fall through
  // to the exponent form.
  const int n = exponent + 1;
  if (k <= n && n <= 21) return sign + digits + std::string(static_cast<std::size_t>(n - k), '0');
  if (0 < n && n <= 21) return sign + digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
  if (-6 < n && n <= 0) return sign + "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  const int shown = n - 1;
  return sign + digits.substr(0, 1) + (k > 1 ? "." + digits.substr(1) : "") + "e" + (shown >= 0 ? "+" : "-") +
         std::to_string(shown >= 0 ? shown : -shown);
}

}  // namespace

std::optional<TypedScalar> typed_scalar(std::string_view tag, bool plain, std::string_view text) {
  if (tag.empty()) {
    if (!plain) return TypedScalar{ScalarType::String, std::string(text)};
    if (text.empty() || is_null_text(text)) return TypedScalar{ScalarType::Null, ""};
    if (auto value = bool_value(text)) return TypedScalar{ScalarType::Bool, *value ? "true" : "false"};
    // Integers are tested before floats, since a decimal integer also matches the float form: "12"
    // would else become a Float.
    if (is_integer_text(text)) return integer_of(text);
    if (is_float_text(text)) return float_of(text);
    if (is_timestamp_text(text)) return TypedScalar{ScalarType::Timestamp, std::string(text)};
    return TypedScalar{ScalarType::String, std::string(text)};
  }
  // The tag "!" keeps a plain text from being typed: "! 12" is the string "12".
  if (tag == "!") return TypedScalar{ScalarType::String, std::string(text)};
  if (tag.substr(0, kCoreTagPrefix.size()) == kCoreTagPrefix) return resolved_as(tag.substr(kCoreTagPrefix.size()), text, plain);
  return TypedScalar{ScalarType::Other, std::string(tag) + '\0' + std::string(text)};
}

std::string shown_tag(std::string_view tag) {
  if (tag.substr(0, kCoreTagPrefix.size()) == kCoreTagPrefix) return "!!" + std::string(tag.substr(kCoreTagPrefix.size()));
  return std::string(tag);
}

std::optional<std::int64_t> whole_number(const TypedScalar& scalar) {
  if (scalar.type == ScalarType::Int) {
    std::int64_t value = 0;
    const auto& text = scalar.value;
    // A "big:" text does not start with a digit and fails here, as does a number outside 64 bits,
    // so both give no value.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
  }
  if (scalar.type == ScalarType::Float) {
    const auto value = float_number(scalar.value);
    // 2^63 and beyond do not fit; below it every whole double does.
    if (!value || !std::isfinite(*value) || std::trunc(*value) != *value || std::fabs(*value) >= 9223372036854775808.0) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(*value);
  }
  return std::nullopt;
}

// Gives the text by which the keys of a mapping are compared, so different types may meet: true
// and "true", or 1, 0x1 and 1.0, yield the same text. The byte \x01 marks oversized integers,
// timestamps and other tags, which must not equal a string key of the same text.
std::string key_text(const TypedScalar& scalar) {
  switch (scalar.type) {
    case ScalarType::Null:
      return "null";
    case ScalarType::Bool:
    case ScalarType::String:
      return scalar.value;
    case ScalarType::Int: {
      if (scalar.value.starts_with("big:")) return "\x01" + scalar.value;
      double value = 0;
      // Read as a double, as JavaScript holds its numbers, so integers beyond 2^53 can meet:
      // 9007199254740993 gives "9007199254740992".
      std::from_chars(scalar.value.data(), scalar.value.data() + scalar.value.size(), value);
      return javascript_number(value);
    }
    case ScalarType::Float:
      return javascript_number(float_number(scalar.value).value_or(0));
    case ScalarType::Timestamp:
      return "\x01t" + scalar.value;
    case ScalarType::Other:
      return "\x01o" + scalar.value;
  }
  return scalar.value;
}

bool reads_plain_as_string(std::string_view text) {
  // A leading "-" or "." is refused outright, which covers markers such as "---" and "...".
  if (text.empty() || text.front() == '-' || text.front() == '.') return false;
  const bool safe = std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '_' || c == '.';
  });
  // Plain characters are not enough: "1.5", "true" and "2024-01-05" pass the test above but read
  // as other types and so need quotes. With an empty tag typed_scalar gives a value on every path,
  // so the dereference holds.
  return safe && typed_scalar("", true, text)->type == ScalarType::String;
}

std::string yaml_string(std::string_view text) {
  if (reads_plain_as_string(text)) return std::string(text);
  std::string quoted = "\"";
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Unsigned, as a signed char would make the bytes of non-ASCII text negative, hence below
    // 0x20, and escape them as control characters.
    const auto c = static_cast<unsigned char>(text[at]);
    const std::string_view rest = text.substr(at);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      // Line feeds take this path too, as \x0A, so the result stays on one line.
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      quoted += escape;
    } else if (rest.substr(0, 2) == "\xC2\x85" || rest.substr(0, 3) == "\xE2\x80\xA8" || rest.substr(0, 3) == "\xE2\x80\xA9") {
      // The line breaks of YAML 1.1, which its readers would take for the end of a line.
      quoted += rest[0] == '\xC2' ? "\\N" : rest[2] == '\xA8' ? "\\L" : "\\P";
      // The loop's own ++at covers one byte; this skips the rest of the two- or three-byte
      // sequence.
      at += rest[0] == '\xC2' ? 1 : 2;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

}  // namespace accounts
