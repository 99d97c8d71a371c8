#pragma once
// git's diff of the first parts of a file's two sides, for a side beyond a comparison's byte
// bound: git's diff of the whole sides would hold each of them whole, however little of its
// output is shown.

#include <string>
#include <string_view>
#include <vector>

#include "backup/listed_name.h"
#include "core/result.h"
#include "platform/file_read.h"

namespace backup {

/// The bytes of a side's first part that are compared and shown: all of a side read whole, else
/// its first part without a character that the bound cut.
std::string_view first_part_bytes(const platform::FileStart& start);

/// What the diff of two first parts gave.
struct PartDiff {
  bool binary = false;  ///< the file is binary: by its "diff" attribute, or by git's look at the parts
  std::string text;     ///< git's diff of the parts, its header naming their copies; empty when equal
};

/// git's diff with `options` (as "--no-color", "-U0") of `old_part` against `new_part`: copies of
/// both in a private temporary folder, removed after, compared by "diff --no-index" run in the
/// repository at `top` (its settings apply). The "diff" attribute that git gives the file's
/// paths there holds as for the whole file: unset marks it binary (nothing is compared), set
/// compares the parts as text. Fails with the system's text when the copies cannot be written,
/// or with git's.
core::Result<PartDiff> diff_first_parts(const std::string& top, const ListedPaths& paths, std::string_view old_part,
                                        std::string_view new_part, const std::vector<std::string>& options);

}  // namespace backup
