#include "backup/pair_sides.h"

namespace backup {

PairSides::PairSides(const PairDiff& diff, std::size_t limit, std::size_t max_lines)
    : diff_(diff), left_(limit, max_lines), right_(limit, max_lines) {}

// At the start of an old line that is not removed: the hunks whose changes begin here put
// their added lines on the new side, and the first one that removes lines removes this one.
void PairSides::start_line() {
  while (next_hunk_ < diff_.hunks.size()) {
    const PairHunk& hunk = diff_.hunks[next_hunk_];
    const HunkRange& r = hunk.range;
    // A hunk that removes lines begins at its first old line; one that only adds them stands
    // after old line o, before the first line when o is 0 (or, after another hunk's lines, now).
    const std::uint64_t at = r.c > 0 ? r.o : (r.o == 0 ? line_ : std::uint64_t{r.o} + 1);
    if (at > line_) return;
    if (at < line_) {
      unaligned_ = true;
      return;
    }
    right_.take(hunk.added);
    if (hunk.added_cut) right_.mark_more();
    removing_ = r.c;
    ++next_hunk_;
    if (removing_ > 0) return;
  }
  // The hunks beyond those listed are not known: the new side goes no further.
  if (diff_.more_hunks > 0) right_.mark_more();
}

void PairSides::end_line() {
  if (removing_ > 0) {
    if (comparing_) {
      if (digest_.finish() != diff_.removed[next_removed_].second) unaligned_ = true;
      ++next_removed_;
    }
    --removing_;
  }
  comparing_ = false;
  ++line_;
  at_line_start_ = true;
}

bool PairSides::feed(std::string_view piece) {
  while (!piece.empty() && !unaligned_) {
    if (at_line_start_) {
      if (removing_ == 0) start_line();
      if (unaligned_) break;
      at_line_start_ = false;
      comparing_ = removing_ > 0 && next_removed_ < diff_.removed.size() &&
                   diff_.removed[next_removed_].first == line_;
    }
    const std::size_t nl = piece.find('\n');
    const std::size_t length = nl == std::string_view::npos ? piece.size() : nl + 1;
    const std::string_view part = piece.substr(0, length);
    left_.take(part);
    if (removing_ == 0) {
      right_.take(part);
    } else if (comparing_) {
      digest_.piece(nl == std::string_view::npos ? part : part.substr(0, nl));
    }
    if (nl != std::string_view::npos) end_line();
    piece.remove_prefix(length);
    if (left_.complete() && right_.complete()) {
      stopped_ = true;
      return false;
    }
  }
  if (unaligned_) stopped_ = true;
  return !unaligned_;
}

PairSideTexts PairSides::finish() {
  if (!stopped_) {
    // The old text has ended: a last line without its line feed is a line too; then the hunks
    // that add lines after the last one, and no hunk may be left beyond the text.
    if (!at_line_start_) end_line();
    if (removing_ == 0 && !unaligned_) start_line();
    if (removing_ > 0 || (next_hunk_ < diff_.hunks.size() && diff_.more_hunks == 0))
      unaligned_ = true;
  }
  return {left_.finish(), right_.finish(), unaligned_};
}

}  // namespace backup
