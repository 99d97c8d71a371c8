/*
 * Scans, checks and converts text in UTF-8 and UTF-16. The UTF-8 readers share decode_one: they
 * call it at a position, advance by the length it returns, and on 0 either stop or step over the
 * bad bytes it reports. The way back from UTF-16 runs through decode_utf16, in a strict and a
 * replacing form. The trimming functions return views into the caller's buffer, which must outlive
 * them.
 */
#include "core/text.h"

#include <cstdint>

namespace core {
namespace {

// Decodes one UTF-8 sequence at text[pos]. Returns the number of bytes of a valid sequence and
// sets code_point, or returns 0 and sets `bad` to the length of the maximal invalid subpart.
std::size_t decode_one(std::string_view text, std::size_t pos, char32_t& code_point,
                       std::size_t& bad) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  // `need` counts the continuation bytes. `low` and `high` bound only the first of them, because
  // overlong forms, surrogates and values above U+10FFFF already show there.
  std::size_t need = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    // E0 with a next byte below A0 would be an overlong form of a value under U+0800; ED with one
    // above 9F would encode a surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    // F0 with a next byte below 90 would be overlong, and F4 with one above 8F would pass
    // U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // A stray continuation byte, C0, C1, or F5 and above can start no sequence, so this one byte
    // is the bad part.
    bad = 1;
    return 0;
  }
  // Keeps the lead's payload bits: the mask is 0x1F for one continuation byte, 0x0F for two and
  // 0x07 for three.
  char32_t value = lead & (0x3F >> need);
  for (std::size_t i = 1; i <= need; ++i) {
    if (pos + i >= text.size()) {
      bad = i;
      return 0;
    }
    const unsigned char next = byte(pos + i);
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    if (next < lo || next > hi) {
      // The bad part is the i bytes accepted so far, at least the lead, so a caller that skips it
      // moves on. E2 82 41 gives 2, and 41 is then read afresh as a letter.
      bad = i;
      return 0;
    }
    value = (value << 6) | (next & 0x3F);
  }
  code_point = value;
  return need + 1;
}

}  // namespace

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = 0;
    std::size_t bad = 0;
    const std::size_t len = decode_one(text, pos, cp, bad);
    // Invalid bytes are not white space, so trimming stops in front of them.
    if (len == 0 || !is_unicode_space(cp)) break;
    pos += len;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    // Four bytes is the longest sequence, which bounds the walk through a run of stray
    // continuation bytes.
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           end - start < 4) {
      --start;
    }
    char32_t cp = 0;
    std::size_t bad = 0;
    const std::size_t len = decode_one(text, start, cp, bad);
    // The sequence must end exactly at `end`. In E3 80 80 80 the first three bytes decode as
    // U+3000, but one stray byte is left over, so nothing is trimmed.
    if (len == 0 || start + len != end || !is_unicode_space(cp)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

bool is_blank(std::string_view text) { return trim(text).empty(); }

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Valid stretches are copied whole: git's output is mostly ASCII, and copying it code point by
  // code point cost more than the rest of a large comparison's own work.
  std::size_t pos = 0, valid_from = 0;
  while (pos < bytes.size()) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    char32_t cp = 0;
    std::size_t bad = 0;
    const std::size_t len = decode_one(bytes, pos, cp, bad);
    if (len > 0) {
      pos += len;
    } else {
      // Flushes the valid stretch, then writes one U+FFFD for the whole bad part, even when that
      // part is two or three bytes long.
      out.append(bytes.substr(valid_from, pos - valid_from));
      out.append("\xEF\xBF\xBD");
      pos += bad;
      valid_from = pos;
    }
  }
  out.append(bytes.substr(valid_from));
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // ASCII needs no decoding; this shortcut changes the speed, not the result.
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    char32_t cp = 0;
    std::size_t bad = 0;
    const std::size_t len = decode_one(bytes, pos, cp, bad);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::size_t complete_utf8_length(std::string_view bytes) {
  for (std::size_t back = 1; back <= 4 && back <= bytes.size(); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: its lead lies further back
    // Reads the length off the lead byte without checking validity. For 61 E2 82 the loop meets E2
    // at back = 2, finds that it needs 3, and returns 1.
    const std::size_t needs = byte >= 0xF8 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return needs > back ? bytes.size() - back : bytes.size();
  }
  // Reached for empty input or a tail of continuation bytes with no lead in reach; nothing is cut.
  return bytes.size();
}

std::u16string to_utf16(std::string_view utf8) {
  std::u16string units;
  // Enough for any input, since a sequence never gives more units than it has bytes.
  units.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp = 0;
    std::size_t bad = 0;
    const std::size_t len = decode_one(utf8, pos, cp, bad);
    if (len == 0) {
      units.push_back(u'\uFFFD');
      pos += bad;
      continue;
    }
    // Subtracting 0x10000 leaves 20 bits, ten for each half of the pair: U+1F600 leaves 0xF600 and
    // becomes D83D DE00.
    if (cp >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(cp));
    }
    pos += len;
  }
  return units;
}

namespace {

// Does not check for surrogates, so decode_utf16 pairs or replaces them before calling. U+20AC
// comes out as E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// UTF-8 of UTF-16 code units; an unpaired surrogate becomes U+FFFD, or fails when `strict`.
bool decode_utf16(std::u16string_view units, bool strict, std::string& out) {
  // Only a starting size, as one unit can take three bytes.
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      // Reached by a high half with no low half after it, or by a low half alone. In strict mode
      // `out` keeps the text decoded so far, which from_utf16 discards.
      if (strict) return false;
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, unit);
    }
  }
  return true;
}

}  // namespace

// Builds the full UTF-16 copy just to count it, so the cost grows with the text.
std::size_t utf16_length(std::string_view utf8) { return to_utf16(utf8).size(); }

std::optional<std::string> from_utf16(std::u16string_view units) {
  std::string out;
  if (!decode_utf16(units, true, out)) return std::nullopt;
  return out;
}

std::string lossy_from_utf16(std::u16string_view units) {
  std::string out;
  decode_utf16(units, false, out);
  return out;
}

std::vector<std::string> output_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    std::size_t end = nl;
    // Without the `end > start` test, a text that begins with a line feed would be read before its
    // first byte.
    if (end > start && text[end - 1] == '\r') --end;
    lines.emplace_back(text.substr(start, end - start));
    start = nl + 1;
  }
  return lines;
}

std::vector<std::string> split_at_white_space(std::string_view text) {
  std::vector<std::string> parts;
  std::string current;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = 0;
    std::size_t bad = 0;
    std::size_t len = decode_one(text, pos, cp, bad);
    // Text that is not valid UTF-8 keeps its bad bytes inside the parts.
    const bool space = len > 0 && is_unicode_space(cp);
    if (len == 0) len = bad;
    if (space) {
      if (!current.empty()) parts.push_back(std::move(current));
      // A moved-from string has an unspecified value; clearing it makes it a sound start for the
      // next part.
      current.clear();
    } else {
      current.append(text.substr(pos, len));
    }
    pos += len;
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

std::string percent_encode(std::string_view bytes, bool lower_case_digits) {
  const char* digits = lower_case_digits ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string encoded;
  // Three characters per byte is the worst case, so the string does not grow again.
  encoded.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                            byte == '~';
    if (unreserved) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += digits[byte >> 4];
      encoded += digits[byte & 0x0F];
    }
  }
  return encoded;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // An empty `from` would match at `pos` without moving it, and the loop would never end.
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    // The search resumes behind the match in the source, so inserted text is not searched again:
    // "a" to "aa" in "aba" gives "aabaa".
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  // substr clamps the length, so a text shorter than the prefix compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size test must come first, as the subtraction would wrap around for a shorter text.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace core
