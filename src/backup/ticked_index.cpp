#include "backup/ticked_index.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "backup/index_lock.h"
#include "backup/output_lines.h"
#include "backup/porcelain.h"
#include "core/paths.h"

namespace backup {
namespace {

namespace fs = std::filesystem;

/// A path (no final "/") where the disk now holds a folder that is no repository of its own
/// names a file git tracked there: an add would take the folder's files, which the list never
/// showed, so its entry is removed instead.
bool folder_where_a_file_was(const std::string& top, const std::string& file) {
  if (file.ends_with('/')) return false;
  std::error_code error;
  const fs::path on_disk = core::utf8_path(top) / core::utf8_path(file);
  return fs::symlink_status(on_disk, error).type() == fs::file_type::directory &&
         fs::symlink_status(on_disk / ".git", error).type() == fs::file_type::not_found;
}

/// Stages the paths of a ticked list from their literal names: no name acts as a pattern.
std::vector<std::string> literal(std::vector<std::string> args) {
  args.insert(args.begin(), "--literal-pathspecs");
  return args;
}

}  // namespace

TickedPaths sort_ticked_paths(const std::string& top, const std::vector<std::string>& files,
                              const std::string& status) {
  std::unordered_set<std::string_view> staged_removals;
  std::unordered_set<std::string_view> renamed_from;
  std::unordered_multimap<std::string_view, std::string_view> rename_partner;
  NulPieces pieces(status);
  while (const auto entry = parse_porcelain_line(pieces)) {
    if (entry->columns.starts_with('D')) staged_removals.insert(entry->file);
    if (entry->old_file && entry->columns.find('R') != std::string_view::npos) {
      renamed_from.insert(*entry->old_file);
      rename_partner.emplace(entry->file, *entry->old_file);
      rename_partner.emplace(*entry->old_file, entry->file);
    }
  }
  TickedPaths paths;
  std::unordered_set<std::string> placed;
  const auto place = [&](const std::string& path) {
    if (!placed.insert(path).second) return;
    const bool removal = staged_removals.contains(path) || renamed_from.contains(path) ||
                         folder_where_a_file_was(top, path);
    (removal ? paths.removed : paths.added).push_back(path);
  };
  for (const auto& file : files) {
    place(file);
    const auto [from, to] = rename_partner.equal_range(file);
    for (auto partner = from; partner != to; ++partner) place(std::string(partner->second));
  }
  return paths;
}

std::string nul_terminated(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) {
    text += name;
    text += '\0';
  }
  return text;
}

TickedIndex::TickedIndex(std::string top, const std::string& git_dir)
    : top_(std::move(top)), git_dir_(git_dir), file_(git_dir + "/pellmar-selected-index") {
  remove_files();
}

TickedIndex::~TickedIndex() { remove_files(); }

void TickedIndex::remove_files() const {
  std::error_code error;
  fs::remove(core::utf8_path(file_), error);
  fs::remove(core::utf8_path(file_ + ".lock"), error);
}

GitRunResult TickedIndex::run(const std::vector<std::string>& args, const std::string& input) const {
  return run_git_with_input(top_, args, input, {{"GIT_INDEX_FILE", file_}});
}

core::Status TickedIndex::build(const TickedPaths& paths) const {
  std::error_code error;
  const fs::path own_index = core::utf8_path(git_dir_) / "index";
  // The repository's index is written after the commit: a lock left there stops the commit
  // before it is made, as it stops every other writer.
  const std::string own_lock = git_dir_ + "/index.lock";
  if (fs::symlink_status(core::utf8_path(own_lock), error).type() != fs::file_type::not_found) {
    return core::fail(left_lock_file_text(own_lock));
  }
  if (fs::exists(own_index, error)) {
    if (auto copied = copy_index_file(own_index, core::utf8_path(file_)); !copied.ok()) return copied;
  }
  const bool born = run_git(top_, {"rev-parse", "--verify", "-q", "HEAD^{commit}"}).ok();
  // Reading the tree over the copy keeps the stat information of every entry that matches HEAD,
  // and drops whatever else the copy held (staged changes, intent-to-add entries).
  if (auto read = run(born ? std::vector<std::string>{"read-tree", "--reset", "HEAD"}
                           : std::vector<std::string>{"read-tree", "--empty"});
      !read.ok()) {
    return read.failure();
  }

  // Files are staged by their exact names (git's pathspec matching of many names costs the
  // product of names and entries); a folder as the list shows it ("dir/") and a name that is
  // neither on disk nor in HEAD go through add, which takes the folder's files or says that the
  // name matches nothing.
  std::vector<std::string> exact;
  std::vector<std::string> gone;
  std::vector<std::string> matched;
  std::vector<std::string> missing;
  for (const auto& path : paths.added) {
    if (path.ends_with('/')) {
      matched.push_back(path);
    } else if (fs::symlink_status(core::utf8_path(top_) / core::utf8_path(path), error).type() !=
               fs::file_type::not_found) {
      exact.push_back(path);
    } else {
      missing.push_back(path);
    }
  }
  if (!missing.empty()) {
    const auto listed = run({"ls-files", "-z"});
    if (!listed.ok()) return listed.failure();
    const auto entries = split_nul_separated(listed.value());
    const std::unordered_set<std::string> in_head(entries.begin(), entries.end());
    for (auto& path : missing) (in_head.contains(path) ? gone : matched).push_back(std::move(path));
  }
  gone.insert(gone.end(), paths.removed.begin(), paths.removed.end());
  // An empty list would mean every path to add: each run is made only for names it has.
  if (!exact.empty()) {
    if (auto added = run({"update-index", "--add", "--remove", "-z", "--stdin"}, nul_terminated(exact)); !added.ok()) {
      return added.failure();
    }
  }
  if (!matched.empty()) {
    if (auto added = run(literal({"add", "-A", "--pathspec-from-file=-", "--pathspec-file-nul"}), nul_terminated(matched));
        !added.ok()) {
      return added.failure();
    }
  }
  if (!gone.empty()) {
    // update-index takes each name as exactly that path, never as a folder's files.
    if (auto removed = run({"update-index", "--force-remove", "-z", "--stdin"}, nul_terminated(gone)); !removed.ok()) {
      return removed.failure();
    }
  }
  return core::ok_status();
}

core::Result<std::uint64_t> TickedIndex::changed_paths() const {
  const auto listing = run({"diff", "--cached", "--no-renames", "--name-only", "-z"});
  if (!listing.ok()) return listing.failure();
  return static_cast<std::uint64_t>(split_nul_separated(listing.value()).size());
}

GitRunResult TickedIndex::commit(const std::string& message) const { return run({"commit", "-m", message}); }

core::Status TickedIndex::settle_repository_index(const TickedPaths& paths) const {
  // The committed entries, as "mode object stage<TAB>path", by path; a folder's by its prefix.
  const auto listed = run({"ls-files", "-s", "-z"});
  if (!listed.ok()) return listed.failure();
  std::unordered_map<std::string_view, std::string_view> committed;
  NulPieces pieces(listed.value());
  while (const auto piece = pieces.next()) {
    const auto tab = piece->find('\t');
    if (tab != std::string_view::npos) committed.emplace(piece->substr(tab + 1), *piece);
  }
  std::string entries;
  std::vector<std::string> gone = paths.removed;
  for (const auto& path : paths.added) {
    if (path.ends_with('/')) {
      for (const auto& [name, line] : committed) {
        if (name.starts_with(path)) (entries += line) += '\0';
      }
    } else if (const auto found = committed.find(path); found != committed.end()) {
      (entries += found->second) += '\0';
    } else {
      gone.push_back(path);
    }
  }
  if (!entries.empty()) {
    if (auto set = run_git_with_input(top_, {"update-index", "-z", "--index-info"}, entries); !set.ok()) {
      return set.failure();
    }
  }
  if (!gone.empty()) {
    if (auto removed = run_git_with_input(top_, {"update-index", "--force-remove", "-z", "--stdin"}, nul_terminated(gone));
        !removed.ok()) {
      return removed.failure();
    }
  }
  return core::ok_status();
}

}  // namespace backup
