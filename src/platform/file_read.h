#pragma once
// Reading whole files by their path (file_write.h writes them whole).

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace platform {

/// The most bytes read_whole_file takes: files come from outside the program.
inline constexpr std::size_t kWholeFileLimit = 16 * 1024 * 1024;

/// The failure text for a path that holds no regular file (a FIFO, a device).
inline constexpr std::string_view kNotARegularFile = "不是普通文件";

/// The failure text for a file larger than kWholeFileLimit.
inline constexpr std::string_view kFileTooLarge = "文件超过 16 MiB";

/// The file's bytes, read whole. The file is opened without waiting (a FIFO never holds the
/// call), a link is followed, and only a regular file is read: a folder fails with the system's
/// text, a FIFO or a device with kNotARegularFile, a file of more than kWholeFileLimit bytes
/// with kFileTooLarge; any other failure with the system's error text.
core::Result<std::string> read_whole_file(const std::filesystem::path& file);

/// The first bytes of a file, and whether it holds more.
struct FileStart {
  std::string bytes;  ///< at most the limit that was asked for
  bool more = false;  ///< the file holds more than `bytes`
};

/// What read_file_start does with a file that the system says is larger than the limit.
enum class OverLimit {
  KeepStart,    ///< reads its first `limit` bytes
  ReadNothing,  ///< reads none of it: `bytes` is empty, `more` true
};

/// The file's first `limit` bytes (all of a smaller file), opened and refused as by
/// read_whole_file; of a file of any size no more than `limit` bytes and one more are read.
core::Result<FileStart> read_file_start(const std::filesystem::path& file, std::size_t limit,
                                        OverLimit over = OverLimit::KeepStart);

}  // namespace platform
