#pragma once
// The start of a text as it comes in pieces, as far as a comparison shows it: bounded in bytes
// and in lines, and whether the text holds more.

#include <cstddef>
#include <string_view>

#include "platform/file_read.h"

namespace backup {

/// Cuts `start` after its `max_lines`-th line feed; it is `more` when a line followed there (a
/// carriage return alone at the end is none).
void keep_leading_lines(platform::FileStart& start, std::size_t max_lines);

/// Takes a text piece by piece and keeps its first `limit` bytes; with `max_lines` above 0 it
/// needs no more once a line follows the `max_lines`-th line feed.
class BoundedStart {
 public:
  BoundedStart(std::size_t limit, std::size_t max_lines, std::size_t room = 0);
  /// Takes the next piece; false once the start is complete (the text is known to hold more).
  bool take(std::string_view piece);
  /// True once the text is known to hold more than is kept.
  bool complete() const { return start_.more; }
  /// Says that the text holds more than was taken (a part of it left out).
  void mark_more() { start_.more = true; }
  /// The bytes taken so far.
  std::string_view bytes() const { return start_.bytes; }
  /// The start, cut after its `max_lines`-th line (keep_leading_lines), its room let go.
  platform::FileStart finish();

 private:
  platform::FileStart start_;
  std::size_t limit_;
  std::size_t max_lines_;
  std::size_t line_feeds_ = 0;
};

}  // namespace backup
