#include "backup/diff_payload.h"

#include <filesystem>

#include "backup/git_runner.h"
#include "backup/image_compare.h"
#include "backup/lossy_names.h"
#include "backup/pair_view.h"
#include "backup/revision.h"
#include "core/paths.h"

namespace backup {

core::Result<std::string> backup_diff_payload_blocking(const std::string& path,
                                                       const ListedPaths& paths,
                                                       const std::string& from_text,
                                                       const std::string& to_text) {
  std::error_code error;
  if (!std::filesystem::is_directory(core::utf8_path(path), error)) return core::fail("目录不存在：" + path);
  const auto from = validate_commit_id(from_text);
  if (!from.ok()) return from.failure();

  // Outside a repository (where only the image branch answers) the name is read in the folder.
  const std::string& file = paths.work_tree;
  const auto listed = resolve_listed_file(path, paths);
  ListedFile where = listed.ok() ? listed.value() : ListedFile{path, paths};
  if (!is_image_extension(file_extension(file))) {
    // Outside a repository the text comparison gives its own failure.
    if (!listed.ok()) return file_pair_view(path, paths, from.value(), to_text);
    return listed_file_pair_view(where, file, from.value(), to_text);
  }
  // The sides are read by their names, which no NUL can be part of; refused as git refuses it.
  for (const std::string* name : {&paths.committed, &paths.work_tree}) {
    if (auto refused = refuse_nul_in_git_argument(*name); !refused.ok()) return refused.failure();
  }
  std::string to = to_text;
  if (to_text != kWorktree) {
    const auto checked = validate_commit_id(to_text);
    if (!checked.ok()) return checked.failure();
    to = checked.value();
  }
  if (listed.ok()) {
    const auto resolved = resolve_lossy_names(where.top, where.paths, {from.value(), to});
    if (!resolved.ok()) return resolved.failure();
    where.paths = resolved.value();
  }
  // No repository check for an image: outside a repository the revision sides read as missing,
  // while a work-tree side still shows.
  return image_pair_view(where, file, from.value(), to);
}

shell::CommandReply backup_diff_payload_command(const shell::CommandArgs& args,
                                                const shell::CommandContext&) {
  const auto path = args.text("path");
  if (!path.ok()) return shell::CommandReply::error(path.error());
  const auto paths = read_listed_paths(args);
  if (!paths.ok()) return shell::CommandReply::error(paths.error());
  const auto values = args.texts({"from", "to"});
  if (!values.ok()) return shell::CommandReply::error(values.error());
  return shell::CommandReply::from(
      backup_diff_payload_blocking(path.value(), paths.value(), values->at(0), values->at(1)));
}

}  // namespace backup
