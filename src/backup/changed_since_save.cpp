#include "backup/changed_since_save.h"

#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "backup/git_runner.h"
#include "backup/output_lines.h"
#include "core/paths.h"

namespace backup {
namespace fs = std::filesystem;
namespace {

bool is_submodule(const TreeListing& listing, const std::string& path) {
  const auto entry = listing.find(path);
  return entry != listing.end() && entry->second.mode == "160000";
}

// The paths a write of `target` reaches from the names git gave: a folder where the commit has
// a file stands for the files below it, a missing file of the commit for the file that stands
// where one of its folders should be. Each with what stands there.
std::map<std::string, fs::file_type> reached_files(const std::string& top, const TreeListing& target,
                                                   const std::set<std::string>& names) {
  std::map<std::string, fs::file_type> reached;
  WorkTreeLook look(top);
  for (const auto& name : names) {
    const auto type = look.type_of(name);
    const bool written = target.count(name) != 0;
    if (type == fs::file_type::directory) {
      if (!written) continue;
      std::set<std::string> below;
      add_files_below(top, name, below);
      for (const auto& file : below) reached.emplace(file, look.type_of(file));
    } else if (type != fs::file_type::not_found) {
      reached.emplace(name, type);
    } else if (written) {
      for (auto slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        const auto folder_type = look.type_of(name.substr(0, slash));
        if (folder_type == fs::file_type::directory) continue;
        if (folder_type != fs::file_type::not_found) reached.emplace(name.substr(0, slash), folder_type);
        break;
      }
    }
  }
  return reached;
}

// Of `files` (standing, each copied into `kept`), those that are not their copy byte for byte
// (a link as a link); git reads and hashes both sides, raw, so no file is read here. Git's text
// when it cannot hash them.
core::Result<std::set<std::string>> not_as_copied(const std::string& top, const std::set<std::string>& files,
                                                  const KeptIgnoredFiles& kept) {
  std::set<std::string> differing;
  std::vector<std::string> compared;
  std::vector<std::string> pairs;  // each file, then its copy
  for (const auto& file : files) {
    const std::string copy = core::path_text(core::utf8_path(kept.folder) / core::utf8_path(file));
    const auto here_type = file_type_at(top, file);
    const auto copy_type = file_type_at(kept.folder, file);
    if (here_type == fs::file_type::symlink && copy_type == fs::file_type::symlink) {
      std::error_code here_error;
      std::error_code copy_error;
      const auto here_target = fs::read_symlink(core::utf8_path(top) / core::utf8_path(file), here_error);
      const auto copy_target = fs::read_symlink(core::utf8_path(copy), copy_error);
      if (here_error || copy_error || here_target != copy_target) differing.insert(file);
    } else if (here_type == fs::file_type::regular && copy_type == fs::file_type::regular) {
      compared.push_back(file);
      pairs.push_back(file);
      pairs.push_back(copy);
    } else {
      differing.insert(file);
    }
  }
  const auto ids = hashed_ids(top, pairs, false);
  if (!ids.ok()) return ids.failure();
  for (std::size_t at = 0; at < compared.size(); ++at) {
    if (ids.value()[2 * at] != ids.value()[2 * at + 1]) differing.insert(compared[at]);
  }
  return differing;
}

}  // namespace

core::Result<std::vector<std::string>> changed_since_save(const std::string& top, const std::string& target_commit,
                                                          const TreeListing& target,
                                                          const TreeListing& saved,
                                                          const std::optional<KeptIgnoredFiles>& kept,
                                                          const std::vector<std::string>& trusted,
                                                          bool index_at_target, const GitEnvironment& index_env) {
  std::set<std::string> names;
  const auto add_names = [&](const std::vector<std::string>& args) -> core::Status {
    const auto listed = run_git_bytes(top, args, index_env);
    if (!listed.ok()) return listed.failure();
    for (auto& name : split_nul_separated(listed.value())) {
      if (!is_submodule(target, name) && !is_submodule(saved, name)) names.insert(std::move(name));
    }
    return core::ok_status();
  };
  // What the index holds otherwise than the commit is written or removed; with the index at the
  // commit nothing is.
  if (!index_at_target) {
    if (auto listed = add_names({"diff-index", "--cached", "-z", "--name-only", "--no-renames", target_commit});
        !listed.ok()) {
      return listed.failure();
    }
  }
  // Every entry whose file no longer matches it is written again.
  if (auto listed = add_names({"diff-files", "-z", "--name-only"}); !listed.ok()) return listed.failure();
  // Git does not look at the files it trusts; the write reaches those the commit has, and with
  // the index not at the commit those it lacks as well.
  for (const auto& name : trusted) {
    if ((!index_at_target || target.count(name) != 0) && !is_submodule(target, name)) names.insert(name);
  }

  const std::set<std::string> copied =
      kept ? std::set<std::string>(kept->files.begin(), kept->files.end()) : std::set<std::string>();
  TypedFiles to_check;
  std::set<std::string> copies;
  for (const auto& [file, type] : reached_files(top, target, names)) {
    if (copied.count(file) == 0) to_check.emplace_back(file, type);
    else copies.insert(file);
  }
  auto changed = differing_files(top, to_check, saved);
  if (!changed.ok()) return changed.failure();
  if (kept) {
    auto not_copied = not_as_copied(top, copies, *kept);
    if (!not_copied.ok()) return not_copied.failure();
    changed.value().merge(not_copied.value());
  }
  // A file that holds the commit's bytes already loses nothing to the write; one that the commit
  // lacks counts as changed.
  const auto lost = differing_files(top, std::vector<std::string>(changed.value().begin(), changed.value().end()), target);
  if (!lost.ok()) return lost.failure();
  return std::vector<std::string>(lost.value().begin(), lost.value().end());
}

}  // namespace backup
