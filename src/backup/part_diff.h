#pragma once
// git's diff of the first parts of a file's two sides, for a side beyond a comparison's byte
// bound: git's diff of the whole sides would hold each of them whole, however little of its
// output is shown.

#include <string>
#include <string_view>
#include <vector>

#include "backup/git_runner.h"
#include "backup/listed_name.h"
#include "core/result.h"
#include "platform/file_read.h"

namespace backup {

/// The bytes of a side's first part that are compared and shown: all of a side read whole, else
/// its first part without a character that the bound cut.
std::string_view first_part_bytes(const platform::FileStart& start);

/// git's diff with `options` (as "--no-color", "-U0") of `old_part` against `new_part`, its output
/// to `sink` as it comes (git's own header naming copies of the parts, then the hunks; nothing
/// when the parts are equal): the copies are made in a private temporary folder, removed after,
/// and compared by "diff --no-index" run in the repository at `top` (its settings apply). The
/// "diff" attribute that git gives the file's paths there holds as for the whole file: set
/// compares the parts as text; unset marks the file binary, and then nothing is compared and the
/// answer is false. Fails with the system's text when the copies cannot be written, or with git's.
core::Result<bool> diff_first_parts(const std::string& top, const ListedPaths& paths, std::string_view old_part,
                                    std::string_view new_part, const std::vector<std::string>& options,
                                    const GitOutputSink& sink);

}  // namespace backup
