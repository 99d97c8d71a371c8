/*
 * Decides whether a hunk's removed and added lines differ only in how they end. HunkLineEnds
 * hashes each line through its side's LineDigest, folds the hash into the side's digest in
 * end_line, and collects the line ends as bits. result() compares the two sides, and
 * line_end_names turns a set of bits into text.
 */
#include "backup/line_ends.h"

#include <utility>

namespace backup {
namespace {

constexpr std::uint64_t kPrime = 1099511628211ull;

std::uint64_t mixed(std::uint64_t digest, unsigned char byte) { return (digest ^ byte) * kPrime; }

}  // namespace

std::string line_end_names(std::uint8_t ends) {
  std::string names;
  for (const auto& [bit, name] : {std::pair{kEndLf, "LF"}, std::pair{kEndCrLf, "CRLF"},
                                  std::pair{kEndCr, "CR"}, std::pair{kEndNone, "none"}}) {
    if (!(ends & bit)) continue;
    if (!names.empty()) names += '/';
    names += name;
  }
  return names;
}

void LineDigest::piece(std::string_view text) {
  if (text.empty()) return;
  // A carriage return is held back until it is known not to end the line.
  if (pending_cr_) digest_ = mixed(digest_, '\r');
  // For "ab\r" then "c" the return is mixed in before the c; for "ab\r" alone it stays out of the
  // digest.
  pending_cr_ = text.back() == '\r';
  if (pending_cr_) text.remove_suffix(1);
  for (const char c : text) digest_ = mixed(digest_, static_cast<unsigned char>(c));
}

std::uint64_t LineDigest::finish() {
  const std::uint64_t digest = digest_;
  digest_ = 14695981039346656037ull;
  pending_cr_ = false;
  return digest;
}

void HunkLineEnds::piece(char sign, std::string_view text) { side(sign).line.piece(text); }

void HunkLineEnds::end_line(char sign) {
  Side& s = side(sign);
  // The previous line's end is final now; the new one waits in last_end, as no_newline may still
  // change it.
  s.ends |= s.last_end;
  s.last_end = s.line.ended_in_cr() ? kEndCrLf : kEndLf;
  // Each line's digest folded into the side's with a mark of its end: "ab" is not "a", "b".
  s.digest = mixed((s.digest ^ s.line.finish()) * kPrime, 0xFF);
  ++s.lines;
  last_sign_ = sign;
}

void HunkLineEnds::no_newline() {
  if (last_sign_ == 0) return;
  Side& s = side(last_sign_);
  s.last_end = s.last_end == kEndCrLf ? kEndCr : kEndNone;
}

std::optional<LineEndChange> HunkLineEnds::result() const {
  if (old_.lines == 0 || old_.lines != new_.lines || old_.digest != new_.digest)
    return std::nullopt;
  // Old lines a and b with LF against a with CRLF and b unended give 1 and 2 | 8 = 10, named
  // "CRLF/none".
  return LineEndChange{static_cast<std::uint8_t>(old_.ends | old_.last_end),
                       static_cast<std::uint8_t>(new_.ends | new_.last_end)};
}

}  // namespace backup
