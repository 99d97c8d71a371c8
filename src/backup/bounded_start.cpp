#include "backup/bounded_start.h"

#include <algorithm>
#include <utility>

namespace backup {

void keep_leading_lines(platform::FileStart& start, std::size_t max_lines) {
  std::size_t at = 0;
  for (std::size_t seen = 0; seen < max_lines; ++seen, ++at) {
    at = start.bytes.find('\n', at);
    if (at == std::string::npos) return;
  }
  if (at < start.bytes.size()) {
    // What follows is a line unless it is a carriage return alone at the end.
    const bool line_follows = start.more || start.bytes.size() - at > 1 || start.bytes[at] != '\r';
    start.bytes.resize(at);
    start.more = line_follows;
  }
}

BoundedStart::BoundedStart(std::size_t limit, std::size_t max_lines, std::size_t room)
    : limit_(limit), max_lines_(max_lines) {
  start_.bytes.reserve(std::min(room, limit));
}

bool BoundedStart::take(std::string_view piece) {
  if (start_.more) return false;
  const std::size_t room = limit_ - start_.bytes.size();
  const std::string_view kept = piece.substr(0, room);
  start_.bytes.append(kept);
  if (piece.size() > room) start_.more = true;
  if (max_lines_ > 0) {
    line_feeds_ += static_cast<std::size_t>(std::count(kept.begin(), kept.end(), '\n'));
    // Two bytes after the last line wanted tell that a line follows (a carriage return alone at
    // the end is none).
    if (line_feeds_ > max_lines_ ||
        (line_feeds_ == max_lines_ && start_.bytes.size() - start_.bytes.rfind('\n') > 2)) {
      start_.more = true;
    }
  }
  return !start_.more;
}

platform::FileStart BoundedStart::finish() {
  platform::FileStart start = std::move(start_);
  if (max_lines_ > 0) keep_leading_lines(start, max_lines_);
  start.bytes.shrink_to_fit();
  return start;
}

}  // namespace backup
