#include "backup/part_diff.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "backup/output_lines.h"
#include "backup/worktree_file.h"
#include "core/paths.h"
#include "core/text.h"
#include "platform/file_write.h"

namespace backup {
namespace {
namespace fs = std::filesystem;

// How the file's "diff" attribute has git treat it.
enum class DiffAttribute { ByContent, Text, Binary };

// The attribute of the file's paths ("check-attr -z" gives path, name and value for each): unset
// at either path marks it binary, set marks it text; any other value leaves it to the content.
DiffAttribute diff_attribute(const std::string& top, const ListedPaths& paths) {
  std::vector<std::string> args = {"check-attr", "-z", "diff", "--", paths.committed};
  if (paths.renamed()) args.push_back(paths.work_tree);
  const auto output = run_git(top, args);
  if (!output.ok()) return DiffAttribute::ByContent;
  DiffAttribute found = DiffAttribute::ByContent;
  NulPieces pieces(output.value());
  while (pieces.next() && pieces.next()) {
    const auto value = pieces.next();
    if (!value) break;
    if (*value == "unset") return DiffAttribute::Binary;
    if (*value == "set") found = DiffAttribute::Text;
  }
  return found;
}

// A folder of the system's temporary folder that only this user may enter, removed with what it
// holds when it goes.
class PrivateFolder {
 public:
  core::Status make() {
    std::random_device random;
    std::error_code error;
    const fs::path temporary = fs::temp_directory_path(error);
    if (error) return file_system_failure(error);
    for (int attempt = 0; attempt < 16; ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, "pellmar-parts-%08x%08x", random(), random());
      const fs::path candidate = temporary / name;
      if (!fs::create_directory(candidate, error)) {
        if (error) return file_system_failure(error);
        continue;  // there already
      }
      path_ = candidate;
      fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace, error);
      if (error) return file_system_failure(error);
      return core::ok_status();
    }
    return file_system_failure(std::make_error_code(std::errc::file_exists));
  }
  ~PrivateFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

std::string_view first_part_bytes(const platform::FileStart& start) {
  const std::string_view bytes = start.bytes;
  return start.more ? bytes.substr(0, core::complete_utf8_length(bytes)) : bytes;
}

core::Result<bool> diff_first_parts(const std::string& top, const ListedPaths& paths, std::string_view old_part,
                                    std::string_view new_part, const std::vector<std::string>& options,
                                    const GitOutputSink& sink) {
  const DiffAttribute attribute = diff_attribute(top, paths);
  if (attribute == DiffAttribute::Binary) return false;

  PrivateFolder folder;
  if (auto made = folder.make(); !made.ok()) return made.failure();
  const fs::path old_copy = folder.path() / "old";
  const fs::path new_copy = folder.path() / "new";
  for (const auto& [copy, bytes] : {std::pair{&old_copy, old_part}, std::pair{&new_copy, new_part}}) {
    if (auto written = platform::write_new_file(*copy, bytes); !written.ok()) return written.failure();
  }
  std::vector<std::string> args = {"diff", "--no-index"};
  args.insert(args.end(), options.begin(), options.end());
  if (attribute == DiffAttribute::Text) args.push_back("--text");
  args.insert(args.end(), {"--", core::path_text(old_copy), core::path_text(new_copy)});
  const auto run = run_git_no_index_diff(top, args, sink);
  if (!run.ok()) return run.failure();
  return true;
}

}  // namespace backup
