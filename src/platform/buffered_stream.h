#pragma once
// What a child's piped output looks like to a reader, whatever the system's read call: the
// bytes read so far but not yet handed out, and the stream's next chunk on demand. The two
// process files supply the read call; the splitting into lines and the reading to the end are
// the same on both.

#include <optional>
#include <string>
#include <utility>

namespace platform {

/// The next line of the stream without its line feed: taken from `buffer` when it holds one,
/// else after `read_more(buffer)` has appended the next chunk (false once the stream has ended);
/// the last bytes without a line feed make the last line; none after the end.
template <class ReadMore>
std::optional<std::string> next_buffered_line(std::string& buffer, ReadMore&& read_more) {
  while (true) {
    const auto nl = buffer.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      return line;
    }
    if (!read_more(buffer)) {
      if (buffer.empty()) return std::nullopt;
      return std::exchange(buffer, std::string());
    }
  }
}

/// Everything left of the stream: `buffer`'s bytes, then every chunk `read_more` appends until
/// it reports the end; `buffer` is left empty.
template <class ReadMore>
std::string read_buffered_to_end(std::string& buffer, ReadMore&& read_more) {
  std::string result = std::exchange(buffer, std::string());
  while (read_more(result)) {
  }
  return result;
}

}  // namespace platform
