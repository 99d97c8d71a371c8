#pragma once
// The part of read_file_start that is the same on every system: the reading of an opened
// regular file up to its limit (file_read_posix.cpp and file_read_win32.cpp open and check it).

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/file_read.h"

namespace platform {

/// Reads into `into` at most `room` bytes of the opened file: how many (0 at its end), or the
/// system's error text.
using ReadSome = std::function<core::Result<std::size_t>(char* into, std::size_t room)>;

/// The start of an opened regular file whose size the system gives as `size`, read by
/// `read_some` as read_file_start describes; the file may change meanwhile, so the reads, not the
/// size, decide how much it holds.
core::Result<FileStart> read_regular_file_start(std::uintmax_t size, std::size_t limit, OverLimit over,
                                                const ReadSome& read_some);

}  // namespace platform
