#pragma once
// What a child's piped output looks like to a reader, whatever the system's read call: the
// bytes read so far but not yet handed out, and the stream's next chunk on demand. The two
// process files supply the read call; the splitting into lines and the reading to the end are
// the same on both.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "core/result.h"

namespace platform {

/// The longest line that a line reader hands out, without its line feed: 16 MiB, far above any
/// line a child writes (the Codex app-server's messages, the login script's links), so that a
/// child whose line never ends cannot fill the memory.
inline constexpr std::size_t kLineLimit = 16 * 1024 * 1024;

/// The failure text of a line longer than kLineLimit.
inline constexpr char kLineTooLongText[] = "一行超过 16 MiB";

/// What a line reader keeps between reads.
struct LineBuffer {
  std::string bytes;      ///< read but not yet handed out
  bool skipping = false;  ///< within a line past kLineLimit, dropped up to its line feed
};

/// The next line of the stream without its line feed: taken from `buffer` when it holds one,
/// else after `read_more(bytes)` has appended the next chunk (false once the stream has ended);
/// the last bytes without a line feed make the last line; none after the end. A line longer
/// than kLineLimit is the failure kLineTooLongText as soon as that much of it is held, without
/// waiting for its end; its bytes are dropped, the rest of it too as it comes, and the next
/// read hands out the line after it.
template <class ReadMore>
std::optional<core::Result<std::string>> next_buffered_line(LineBuffer& buffer, ReadMore&& read_more) {
  std::string& bytes = buffer.bytes;
  std::size_t searched = 0;  // the bytes already searched for a line feed
  while (true) {
    const std::size_t nl = bytes.find('\n', searched);
    if (buffer.skipping) {
      if (nl == std::string::npos) {
        bytes.clear();
      } else {
        bytes.erase(0, nl + 1);
        buffer.skipping = false;
        searched = 0;
        continue;
      }
    } else if (nl != std::string::npos && nl <= kLineLimit) {
      std::string line = bytes.substr(0, nl);
      bytes.erase(0, nl + 1);
      return line;
    } else if (nl != std::string::npos || bytes.size() > kLineLimit) {
      if (nl == std::string::npos) {
        bytes.clear();
        buffer.skipping = true;
      } else {
        bytes.erase(0, nl + 1);
      }
      return core::Result<std::string>(core::fail(kLineTooLongText));
    }
    searched = bytes.size();
    if (!read_more(bytes)) {
      if (bytes.empty()) return std::nullopt;
      return std::exchange(bytes, std::string());
    }
  }
}

/// Everything left of the stream: `buffer`'s bytes, then every chunk `read_more` appends until
/// it reports the end; `buffer` is left empty.
template <class ReadMore>
std::string read_buffered_to_end(LineBuffer& buffer, ReadMore&& read_more) {
  std::string result = std::exchange(buffer, LineBuffer()).bytes;
  while (read_more(result)) {
  }
  return result;
}

}  // namespace platform
