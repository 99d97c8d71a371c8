#include "platform/file_read.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/file_read_steps.h"

namespace platform {

core::Result<std::string> read_whole_file(const std::filesystem::path& file) {
  auto start = read_file_start(file, kWholeFileLimit, OverLimit::ReadNothing);
  if (!start.ok()) return start.failure();
  // Larger by its size, or grown past the limit while it was read.
  if (start->more) return core::fail(std::string(kFileTooLarge));
  return std::move(start->bytes);
}

core::Result<FileStart> read_regular_file_start(std::uintmax_t size, std::size_t limit, OverLimit over,
                                                const ReadSome& read_some) {
  FileStart start;
  if (size > limit && over == OverLimit::ReadNothing) {
    start.more = true;
    return start;
  }
  // One byte past the limit tells whether more follows. The buffer starts at the size the
  // system gave and that one byte, so that a file read whole is read into it without a copy.
  const std::size_t wanted = limit == std::numeric_limits<std::size_t>::max() ? limit : limit + 1;
  std::string& bytes = start.bytes;
  bytes.resize(static_cast<std::size_t>(std::min<std::uintmax_t>(size, limit)) + 1);
  std::size_t got = 0;
  while (got < wanted) {
    if (got == bytes.size()) bytes.resize(std::min(wanted, std::max<std::size_t>(2 * bytes.size(), 65536)));
    const auto read = read_some(bytes.data() + got, bytes.size() - got);
    if (!read.ok()) return read.failure();
    if (read.value() == 0) break;
    got += read.value();
  }
  bytes.resize(std::min(got, limit));
  start.more = got > limit;
  return start;
}

}  // namespace platform
