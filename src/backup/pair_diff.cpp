/*
 * Reads a git diff that arrives in pieces of any size and gathers it into one PairDiff. feed()
 * cuts the stream into lines: start_line settles a line's kind, take_piece takes its text and
 * end_line does the counting. Header lines fill section_, whose facts pass into read_ when the
 * section closes, while hunk lines go to read_ directly. finish() must come after the last feed(),
 * since that is what closes the last hunk and section.
 */
#include "backup/pair_diff.h"

#include <algorithm>

#include "core/text.h"

namespace backup {
namespace {

// A header line longer than this is no line that matters here (names are far shorter).
constexpr std::size_t kMaxHeaderLine = 64 * 1024;

// Git's index line gives zeros for a side that does not exist; abbreviated ids differ in length,
// so the digits are tested and not the size.
bool is_zero_oid(std::string_view oid) {
  return !oid.empty() && oid.find_first_not_of('0') == std::string_view::npos;
}

}  // namespace

PairDiffReader::PairDiffReader(std::size_t kept_lines, std::size_t kept_bytes)
    : kept_lines_(kept_lines), kept_bytes_(kept_bytes) {}

// A line may span calls: "+ab" and then "c\n" start one '+' line that takes the pieces "ab" and
// "c", and end it once.
void PairDiffReader::feed(std::string_view piece) {
  while (!piece.empty()) {
    const std::size_t nl = piece.find('\n');
    const std::string_view part = piece.substr(0, nl);
    if (!line_started_ && (!part.empty() || nl != std::string_view::npos)) {
      // An empty line has no sign. The line feed passed in its place matches no hunk sign, so the
      // line counts as a header line and closes an open hunk.
      start_line(part.empty() ? '\n' : part.front());
      line_started_ = true;
      // Header lines keep their first character because header_line compares whole prefixes; hunk
      // lines lose their sign.
      take_piece(kind_ == 'h' || part.empty() ? part : part.substr(1));
    } else {
      take_piece(part);
    }
    if (nl == std::string_view::npos) return;
    end_line();
    line_started_ = false;
    piece.remove_prefix(nl + 1);
  }
}

PairDiff PairDiffReader::finish() {
  // A last line without a line feed is still open here and must be counted before its hunk is
  // closed.
  if (line_started_) end_line();
  line_started_ = false;
  close_hunk();
  close_section();
  return std::exchange(read_, PairDiff());
}

void PairDiffReader::start_line(char first) {
  // Inside a hunk a line is known by its sign as long as the hunk's counts say that lines are
  // still to come; git's marker of a missing line feed may follow the last one.
  const bool lines_due = in_hunk_ && (old_left_ > 0 || new_left_ > 0);
  // A removed line with the text "-- x" arrives as "--- x"; while lines are due it is taken as
  // removed text and not as a file header.
  if (lines_due && (first == '-' || first == '+' || first == ' ')) {
    kind_ = first;
  } else if (in_hunk_ && first == '\\') {
    kind_ = '\\';
  } else {
    close_hunk();
    kind_ = 'h';
    header_.clear();
  }
  keeping_ = false;
  if (kind_ == '+' && listed_) {
    keeping_ = new_line_ <= kept_lines_ + 1 && added_bytes_ <= kept_bytes_;
    if (!keeping_) read_.hunks.back().added_cut = true;
  }
}

void PairDiffReader::take_piece(std::string_view piece) {
  switch (kind_) {
    case 'h':
      if (header_.size() < kMaxHeaderLine)
        header_.append(piece.substr(0, kMaxHeaderLine - header_.size()));
      return;
    case '-':
      ends_.piece('-', piece);
      // end_line finishes the digest under this same condition. If the two differed, a digest
      // would lack its text or carry it into the next line's.
      if (listed_ && old_line_ <= kept_lines_) removed_digest_.piece(piece);
      return;
    case '+': {
      ends_.piece('+', piece);
      if (!keeping_) return;
      // While keeping_ holds, added_bytes_ is at most kept_bytes_ + 1, so this cannot wrap below
      // zero. With kept_bytes_ 4 and nothing kept yet, "abcdef" leaves "abcde" and is cut here,
      // while "abcde" just fits and is found too long in end_line.
      const std::size_t room = kept_bytes_ + 1 - added_bytes_;
      PairHunk& hunk = read_.hunks.back();
      hunk.added.append(piece.substr(0, room));
      added_bytes_ += std::min(room, piece.size());
      if (piece.size() > room) {
        keeping_ = false;
        hunk.added_cut = true;
      }
      return;
    }
    default:
      return;
  }
}

void PairDiffReader::end_line() {
  switch (kind_) {
    case 'h':
      header_line(header_);
      return;
    case '-':
      ends_.end_line('-');
      // The last line is no longer an added one, so a "\" marker that follows must not take a line
      // feed from the added text.
      newline_kept_ = false;
      if (listed_ && old_line_ <= kept_lines_)
        read_.removed.emplace_back(old_line_, removed_digest_.finish());
      ++old_line_;
      // A '-' line is also accepted when only new lines are due, so the count is held at zero.
      if (old_left_ > 0) --old_left_;
      return;
    case '+':
      ends_.end_line('+');
      // The line used the spare byte and is over the limit: its text stays, but it gets no line
      // feed and the hunk counts as cut.
      if (keeping_ && added_bytes_ > kept_bytes_) {
        keeping_ = false;
        read_.hunks.back().added_cut = true;
      }
      // Records that the added text now ends in a line feed put there by this line, which a "\"
      // marker may take back.
      newline_kept_ = keeping_;
      if (keeping_) {
        read_.hunks.back().added += '\n';
        ++added_bytes_;
      }
      ++new_line_;
      if (new_left_ > 0) --new_left_;
      return;
    case ' ':
      newline_kept_ = false;
      ++old_line_;
      ++new_line_;
      if (old_left_ > 0) --old_left_;
      if (new_left_ > 0) --new_left_;
      return;
    case '\\':
      ends_.no_newline();
      // The added line before the marker has no line feed in the file.
      if (newline_kept_) {
        read_.hunks.back().added.pop_back();
        --added_bytes_;
        newline_kept_ = false;
      }
      return;
    default:
      return;
  }
}

void PairDiffReader::header_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (core::starts_with(line, "diff --git ")) {
    // The earlier section must hand over its facts before section_ is overwritten.
    close_section();
    section_ = Section();
    section_.open = true;
    read_.changed = true;
    return;
  }
  // Whatever comes ahead of the first "diff --git " line belongs to no section and is passed over.
  if (!section_.open) return;
  const auto rest = [line](std::string_view prefix) {
    return std::string(line.substr(prefix.size()));
  };
  if (core::starts_with(line, "@@")) {
    const HunkRange range = parse_hunk_header(line);
    // Set for unlisted hunks too: their counts must be followed, or their lines would be read as
    // headers.
    in_hunk_ = true;
    old_left_ = range.c;
    new_left_ = range.s;
    old_line_ = range.o;
    new_line_ = range.n;
    ends_ = HunkLineEnds();
    listed_ = false;
    // A submodule's hunk is its commit line: no file's line.
    if (section_.gitlink()) return;
    if (read_.hunks.size() < kMaxPairHunks) {
      read_.hunks.push_back({range, std::nullopt, {}, false});
      listed_ = true;
    } else {
      ++read_.more_hunks;
    }
  } else if (core::starts_with(line, "old mode ")) {
    section_.old_mode = rest("old mode ");
    section_.mode_lines = true;
  } else if (core::starts_with(line, "new mode ")) {
    section_.new_mode = rest("new mode ");
    section_.mode_lines = true;
  } else if (core::starts_with(line, "new file mode ")) {
    section_.new_mode = rest("new file mode ");
    section_.created = true;
  } else if (core::starts_with(line, "deleted file mode ")) {
    section_.old_mode = rest("deleted file mode ");
    section_.deleted = true;
  } else if (core::starts_with(line, "index ")) {
    // "index OLD..NEW" and, where the mode stays, " MODE".
    const std::string_view value = line.substr(6);
    const auto dots = value.find("..");
    if (dots == std::string_view::npos) return;
    const auto blank = value.find(' ', dots);
    section_.old_oid = std::string(value.substr(0, dots));
    // In "1a2b..3c4d 100644" dots is 4 and blank is 10, so 4 characters are taken: "3c4d". Without
    // a blank the count is npos, which takes the rest.
    section_.new_oid = std::string(
        value.substr(dots + 2, blank == std::string_view::npos ? blank : blank - dots - 2));
    if (blank != std::string_view::npos) {
      const std::string mode(value.substr(blank + 1));
      // A mode already given by a line of its own is kept.
      if (section_.old_mode.empty()) section_.old_mode = mode;
      if (section_.new_mode.empty()) section_.new_mode = mode;
    }
  } else if (core::starts_with(line, "Binary files ")) {
    section_.binary = true;
  }
}

void PairDiffReader::close_hunk() {
  if (!in_hunk_) return;
  // Must run before listed_ is cleared: only then is the last entry of read_.hunks known to be
  // this hunk.
  if (listed_) read_.hunks.back().line_ends = ends_.result();
  in_hunk_ = false;
  listed_ = false;
  keeping_ = false;
  newline_kept_ = false;
}

// Facts add up over sections. A file replaced by a submodule comes as a deleting and a creating
// section: the first sets old_file, the second the submodule's new_commit.
void PairDiffReader::close_section() {
  if (!section_.open) return;
  const Section& s = section_;
  const bool old_gitlink = s.old_mode == "160000";
  const bool new_gitlink = s.new_mode == "160000";
  const bool old_there = !s.created;
  const bool new_there = !s.deleted;
  if (old_gitlink || new_gitlink) {
    if (!read_.submodule) read_.submodule = SubmoduleChange();
    if (old_there && old_gitlink) read_.submodule->old_commit = s.old_oid;
    if (new_there && new_gitlink) read_.submodule->new_commit = s.new_oid;
  }
  if (old_there && !old_gitlink) {
    read_.old_file = true;
    // The first old blob found stays; a later section does not replace it.
    if (read_.old_blob.empty() && !s.old_oid.empty() && !is_zero_oid(s.old_oid))
      read_.old_blob = s.old_oid;
  }
  if (new_there && !new_gitlink) read_.new_file = true;
  // mode_lines is set by "old mode" and "new mode" lines alone, so a created or deleted file
  // reports no mode change.
  if (s.mode_lines && !old_gitlink && !new_gitlink && s.old_mode != s.new_mode) {
    read_.mode = ModeChange{s.old_mode, s.new_mode};
  }
  if (s.binary && !s.gitlink()) read_.binary = true;
  section_ = Section();
}

PairDiff read_pair_diff(std::string_view diff, std::size_t kept_lines, std::size_t kept_bytes) {
  PairDiffReader reader(kept_lines, kept_bytes);
  reader.feed(diff);
  return reader.finish();
}

void append_pair_hunk_json(std::string& out, const PairHunk& hunk) {
  const HunkRange& r = hunk.range;
  out += "{\"c\":" + std::to_string(r.c);
  // line_ends is filled when the hunk closes; a hunk without it is written with no "eol" member.
  if (hunk.line_ends) {
    out += ",\"eol\":{\"new\":\"" + line_end_names(hunk.line_ends->new_ends) + "\",\"old\":\"" +
           line_end_names(hunk.line_ends->old_ends) + "\"}";
  }
  out += ",\"n\":" + std::to_string(r.n) + ",\"o\":" + std::to_string(r.o) +
         ",\"s\":" + std::to_string(r.s) + "}";
}

}  // namespace backup
