#pragma once
// How the lines of a hunk end: a change of line ends only (LF to CRLF, the file's last line
// feed) is told from a change of text, whose lines git marks alike.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace backup {

/// The ways a line ends, as bits of a set: a line feed; a carriage return and a line feed; a
/// carriage return alone at the end of the file; nothing, at the end of the file.
enum LineEnd : std::uint8_t { kEndLf = 1, kEndCrLf = 2, kEndCr = 4, kEndNone = 8 };

/// The ends of a hunk's old lines and of its new ones, where their texts are the same.
struct LineEndChange {
  std::uint8_t old_ends = 0;
  std::uint8_t new_ends = 0;
  bool operator==(const LineEndChange&) const = default;
};

/// The names of a set of ends in a fixed order, joined by "/": "LF", "CRLF", "CR", "none".
std::string line_end_names(std::uint8_t ends);

/// A digest of one line's text as it comes in pieces, a carriage return at its end left out
/// (git's diff and a side's lines may end the same text with or without one).
class LineDigest {
 public:
  void piece(std::string_view text);
  /// The digest of the text taken, and whether a carriage return ended it; starts anew.
  std::uint64_t finish();
  bool ended_in_cr() const { return pending_cr_; }

 private:
  std::uint64_t digest_ = 14695981039346656037ull;
  bool pending_cr_ = false;  // the piece read last ended in a carriage return
};

/// Reads one hunk's changed lines as git writes them (each maybe in pieces, then the line's end,
/// then maybe git's marker of a missing line feed) and tells whether its old and new lines differ
/// in their ends only. Holds no line, only a digest of each side's texts.
class HunkLineEnds {
 public:
  /// The next piece of a removed ('-') or added ('+') line, its sign left out.
  void piece(char sign, std::string_view text);
  /// The line of that sign ends here (git's output ends every line it shows).
  void end_line(char sign);
  /// git's "\ No newline at end of file": the line before it has no line feed in the file.
  void no_newline();
  /// The change when the old and new lines hold the same texts, line by line (a carriage return at
  /// a line's end is no part of its text); none when a text differs or no line was read.
  std::optional<LineEndChange> result() const;

 private:
  struct Side {
    std::uint64_t digest = 14695981039346656037ull;  // of the texts, line by line
    LineDigest line;                                 // of the line being read
    std::size_t lines = 0;
    std::uint8_t ends = 0;      // of the lines before the last one
    std::uint8_t last_end = 0;  // of the last line, which git's marker may still change
  };
  Side& side(char sign) { return sign == '-' ? old_ : new_; }

  Side old_;
  Side new_;
  char last_sign_ = 0;
};

}  // namespace backup
