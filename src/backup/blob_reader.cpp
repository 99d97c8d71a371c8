/*
 * Reads one side of a comparison, from the disk for kWorktree and through git's "cat-file" for a
 * revision. For a blob, file_bytes_at asks blob_size_at first and starts blob_start_at only when
 * the size fits the limit; BoundedStart then gathers the output piece by piece. A side that cannot
 * be read comes back as a missing or empty value, without git's error text.
 */
#include "backup/blob_reader.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <cstdint>
#include <utility>

#include "backup/bounded_start.h"
#include "backup/git_runner.h"
#include "backup/revision.h"
#include "backup/worktree_file.h"
#include "core/text.h"

namespace backup {
namespace {

// The object's name for "cat-file": the revision, ":" and the path.
std::string object_at(const std::string& revision, const std::string& file) { return revision + ":" + file; }

// The side as it was read: its bytes, or `oversize` when it held more than the limit.
FileBytes side_of(platform::FileStart start) {
  FileBytes side;
  side.missing = false;
  side.oversize = start.more;
  // A start that was cut short is dropped, so that part of a file is never compared as if it were
  // the whole.
  if (!start.more) side.bytes = std::move(start.bytes);
  return side;
}

}  // namespace

std::optional<std::uint64_t> blob_size_at(const std::string& folder, const std::string& revision,
                                          const std::string& file) {
  const auto output = run_git(folder, {"cat-file", "-s", object_at(revision, file)});
  if (!output.ok()) return std::nullopt;
  const std::string_view text = core::trim(output.value());
  std::uint64_t size = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  // The number must fill the trimmed text: empty output, "12x" or a value beyond 64 bits gives
  // none, not a partial size.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return size;
}

std::uint64_t side_size_at(const std::string& folder, const std::string& revision, const std::string& file) {
  // A blob that git cannot size counts as 0 here, just like an empty file; blob_size_at keeps the
  // two apart.
  if (revision != kWorktree) return blob_size_at(folder, revision, file).value_or(0);
  const auto path = worktree_file_path(folder, file);
  if (!path) return 0;
  std::error_code error;
  const auto status = std::filesystem::symlink_status(*path, error);
  if (error || std::filesystem::is_symlink(status) || !std::filesystem::is_regular_file(status)) return 0;
  const auto size = std::filesystem::file_size(*path, error);
  // On failure file_size returns the largest unsigned value, so the error decides before the size
  // is used.
  return error ? 0 : size;
}

std::optional<platform::FileStart> blob_start_at(const std::string& folder, const std::string& revision,
                                                 const std::string& file, std::size_t limit,
                                                 std::size_t known_size, std::size_t max_lines) {
  // "cat-file blob" takes only a file's content: a tree or a gitlink there is refused, where
  // "show" would print the folder's listing or the submodule's commit.
  BoundedStart start(limit, max_lines, known_size);
  // take returns false once more than the kept start is known to exist, which ends the reading
  // early.
  const auto run = run_git_streamed(folder, {"cat-file", "blob", object_at(revision, file)},
                                    [&start](std::string_view chunk) { return start.take(chunk); });
  if (!run.ok()) return std::nullopt;
  return start.finish();
}

FileBytes file_bytes_at(const std::string& folder, const std::string& file, const std::string& revision,
                        std::size_t limit) {
  if (revision == kWorktree) {
    auto start = read_worktree_file_start(folder, file, limit, platform::OverLimit::ReadNothing);
    // A default FileBytes has `missing` set, so {} reports a side that could not be read.
    if (!start.ok()) return {};
    return side_of(std::move(start).value());
  }
  const auto size = blob_size_at(folder, revision, file);
  if (!size) return {};
  // With a limit of 10, a blob of 11 bytes stops here and one of 10 is still read.
  if (*size > limit) return side_of({{}, true});
  // The size is at most `limit` by now, so the cast to size_t loses nothing.
  auto start = blob_start_at(folder, revision, file, limit, static_cast<std::size_t>(*size));
  if (!start) return {};
  return side_of(std::move(*start));
}

}  // namespace backup
