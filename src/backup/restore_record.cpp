#include "backup/restore_record.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "backup/git_runner.h"
#include "backup/output_lines.h"
#include "core/paths.h"
#include "core/shell_log.h"
#include "core/text.h"
#include "platform/file_write.h"

namespace backup {
namespace {

std::filesystem::path record_file(const std::string& git_dir) {
  return core::utf8_path(git_dir) / "pellmar-restore";
}

/// Stands first in the record of a restore whose reset is known to have begun; no hash reads so.
constexpr std::string_view kResetBegun = "reset-begun";

bool nothing_at(const std::filesystem::path& file) {
  std::error_code error;
  return std::filesystem::symlink_status(file, error).type() ==
         std::filesystem::file_type::not_found;
}

/// The record of the repository whose own folder is `git_dir`; none when there is none. A file
/// that is not one of ours is removed: there is nothing to finish.
std::optional<RestoreRecord> read_restore_record(const std::string& git_dir) {
  std::ifstream in(record_file(git_dir), std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const auto fields = split_nul_separated(bytes);
  const bool reset_begun = !fields.empty() && fields[0] == kResetBegun;
  const std::size_t first = reset_begun ? 1 : 0;
  if (fields.size() < first + 2) {
    remove_restore_record(git_dir);
    return std::nullopt;
  }
  return RestoreRecord{fields[first], fields[first + 1], {fields.begin() + static_cast<std::ptrdiff_t>(first) + 2, fields.end()},
                       reset_begun};
}

}  // namespace

core::Status write_restore_record(const std::string& git_dir, const RestoreRecord& record) {
  // NUL-separated, like git's own "-z" listings: no name can hold a NUL. The mark of a begun
  // reset goes first, where a hash stands otherwise.
  std::string bytes = record.reset_begun ? std::string(kResetBegun) + '\0' : std::string();
  bytes += record.target + '\0' + record.saved + '\0';
  for (const auto& file : record.files) bytes += file + '\0';
  // Written beside and renamed over: a record is whole or absent.
  return platform::replace_private_file(record_file(git_dir), bytes);
}

void remove_restore_record(const std::string& git_dir) {
  std::error_code error;
  std::filesystem::remove(record_file(git_dir), error);
}

PutBack put_back_recorded_files(const RepositoryFolders& folders, RestoreRecord record) {
  PutBack put_back;
  std::vector<std::string> left;
  for (const auto& file : record.files) {
    if (!nothing_at(core::utf8_path(folders.top) / core::utf8_path(file))) continue;
    const auto restored = run_git(folders.top, {"--literal-pathspecs", "restore", "--source", record.saved,
                                                "--worktree", "--", file});
    if (restored.ok()) {
      put_back.written.push_back(core::lossy_utf8(file));
    } else {
      if (left.empty()) put_back.first_error = restored.error();
      left.push_back(file);
    }
  }
  put_back.left = left.size();
  if (left.empty()) {
    remove_restore_record(folders.git_dir);
  } else {
    // A record that cannot be rewritten still names these files among others, which now stand.
    record.files = std::move(left);
    (void)write_restore_record(folders.git_dir, record);
  }
  return put_back;
}

core::Status finish_interrupted_restore(const std::string& folder, std::string_view command) {
  const auto folders = repository_folders(folder);
  if (!folders.ok()) return core::ok_status();
  const std::string& top = folders.value().top;
  const std::string& git_dir = folders.value().git_dir;

  auto record = read_restore_record(git_dir);
  if (!record) return core::ok_status();
  const auto short_target = run_git(top, {"rev-parse", "--short", record->target});
  const std::string target_text =
      short_target.ok() ? std::string(core::trim(short_target.value())) : record->target;
  const std::string logged = std::string(command) + ": " + folder;

  if (!record->reset_begun) {
    const auto head = run_git(top, {"rev-parse", "--verify", "HEAD"});
    if (!head.ok()) return head.failure();
    if (core::trim(head.value()) != record->target) {
      std::error_code error;
      if (!std::filesystem::exists(core::utf8_path(git_dir) / "index.lock", error)) {
        // The restore ended before its reset: nothing was removed, and a file that is missing now
        // was deleted since, which must not come back.
        remove_restore_record(git_dir);
        core::append_log_line(logged + " dropped the record of an interrupted restore to " + target_text +
                              ": it had not reset anything");
        return core::ok_status();
      }
      // Git moves the branch only at the end of a reset, and holds the index lock while it changes
      // the work tree before: a reset killed there has removed files already. The mark outlives
      // the lock, which the user is asked to remove.
      record->reset_begun = true;
      if (auto marked = write_restore_record(git_dir, *record); !marked.ok()) return marked.failure();
    }
  }

  const auto put_back = put_back_recorded_files(folders.value(), *record);
  if (put_back.left > 0) return core::fail(put_back.first_error);
  core::append_log_line(logged + " finished an interrupted restore to " + target_text +
                        " (revived=" + std::to_string(put_back.written.size()) + ")");
  return core::ok_status();
}

}  // namespace backup
