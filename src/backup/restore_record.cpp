#include "backup/restore_record.h"

#include <filesystem>
#include <fstream>
#include <iterator>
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

bool nothing_at(const std::filesystem::path& file) {
  std::error_code error;
  return std::filesystem::symlink_status(file, error).type() ==
         std::filesystem::file_type::not_found;
}

}  // namespace

core::Result<RepositoryFolders> repository_folders(const std::string& folder) {
  // Raw bytes: a folder name that is no UTF-8 must still name its folder.
  const auto where = run_git_bytes(folder, {"rev-parse", "--show-toplevel", "--absolute-git-dir"});
  if (!where.ok()) return where.failure();
  const auto lines = split_output_lines(where.value());
  if (lines.size() != 2)
    return core::fail(std::string(core::trim(core::lossy_utf8(where.value()))));
  return RepositoryFolders{lines[0], lines[1]};
}

core::Status write_restore_record(const std::string& git_dir, const RestoreRecord& record) {
  // NUL-separated, like git's own "-z" listings: no name can hold a NUL.
  std::string bytes = record.target + '\0' + record.saved + '\0';
  for (const auto& file : record.files) bytes += file + '\0';
  // Written beside and renamed over: a record is whole or absent.
  return platform::replace_private_file(record_file(git_dir), bytes);
}

void remove_restore_record(const std::string& git_dir) {
  std::error_code error;
  std::filesystem::remove(record_file(git_dir), error);
}

std::vector<std::string> put_back_files(const std::string& top, const std::string& saved,
                                        const std::vector<std::string>& files) {
  std::vector<std::string> written;
  for (const auto& file : files) {
    if (!nothing_at(core::utf8_path(top) / core::utf8_path(file))) continue;
    const auto restored = run_git(
        top, {"--literal-pathspecs", "restore", "--source", saved, "--worktree", "--", file});
    if (restored.ok()) written.push_back(core::lossy_utf8(file));
  }
  return written;
}

void finish_interrupted_restore(const std::string& folder, std::string_view command) {
  const auto folders = repository_folders(folder);
  if (!folders.ok()) return;
  const std::string& top = folders.value().top;
  const std::string& git_dir = folders.value().git_dir;

  std::ifstream in(record_file(git_dir), std::ios::binary);
  if (!in) return;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  auto fields = split_nul_separated(bytes);
  if (fields.size() < 2) {
    remove_restore_record(git_dir);  // not one of ours: nothing to finish
    return;
  }
  const RestoreRecord record{fields[0], fields[1], {fields.begin() + 2, fields.end()}};
  const auto written = put_back_files(top, record.saved, record.files);
  remove_restore_record(git_dir);
  const auto short_target = run_git(top, {"rev-parse", "--short", record.target});
  core::append_log_line(
      std::string(command) + ": " + folder + " finished an interrupted restore to " +
      (short_target.ok() ? std::string(core::trim(short_target.value())) : record.target) +
      " (revived=" + std::to_string(written.size()) + ")");
}

}  // namespace backup
