#include "backup/ticked_index.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "backup/index_lock.h"
#include "backup/output_lines.h"
#include "backup/porcelain.h"
#include "backup/trusted_entries.h"
#include "core/paths.h"
#include "platform/file_write.h"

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

bool stands(const fs::path& file) {
  std::error_code error;
  return fs::symlink_status(file, error).type() != fs::file_type::not_found;
}

/// Stages the paths of a ticked list from their literal names: no name acts as a pattern.
std::vector<std::string> literal(std::vector<std::string> args) {
  args.insert(args.begin(), "--literal-pathspecs");
  return args;
}

/// The paths that the ticked ones cover as git's pathspecs would: each ticked path, everything
/// below it, and the folders above it (where a file of a folder's name stood, or the reverse).
class Covered {
 public:
  explicit Covered(const std::vector<std::string>& paths) {
    for (std::string path : paths) {
      if (path.ends_with('/')) path.pop_back();
      for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        above_.insert(path.substr(0, slash));
      }
      names_.insert(std::move(path));
    }
  }
  bool covers(std::string_view path) const {
    const std::string whole(path);
    if (names_.contains(whole) || above_.contains(whole)) return true;
    for (auto slash = path.rfind('/'); slash != std::string_view::npos && slash > 0; slash = path.rfind('/', slash - 1)) {
      if (names_.contains(std::string(path.substr(0, slash)))) return true;
    }
    return false;
  }

 private:
  std::unordered_set<std::string> names_;
  std::unordered_set<std::string> above_;
};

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

std::string normalized_ticked_name(const std::string& name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    const auto end = std::min(name.find('/', start), name.size());
    const std::string_view part = std::string_view(name).substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      parts.push_back(part);
    } else if (parts.empty()) {
      // Above the top: left to git, which refuses a path outside the repository.
      return name;
    } else {
      parts.pop_back();
    }
  }
  // A name that names the top itself stays as it was given, and so reaches git's own refusal.
  if (parts.empty()) return name;
  std::string normal;
  for (const auto part : parts) {
    if (!normal.empty()) normal += '/';
    normal += part;
  }
  // A folder as the list shows it keeps its "/".
  if (name.ends_with('/')) normal += '/';
  return normal;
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
    : top_(std::move(top)),
      git_dir_(git_dir),
      lock_(git_dir + "/index.lock"),
      next_(git_dir + "/pellmar-next-index"),
      commit_(git_dir + "/pellmar-selected-index") {
  remove_files();
}

TickedIndex::~TickedIndex() {
  std::error_code error;
  if (locked_) fs::remove(core::utf8_path(lock_), error);
  remove_files();
}

void TickedIndex::remove_files() const {
  std::error_code error;
  for (const auto& file : {next_, commit_}) {
    fs::remove(core::utf8_path(file), error);
    fs::remove(core::utf8_path(file + ".lock"), error);
  }
}

GitRunResult TickedIndex::run_in(const std::string& index_file, const std::vector<std::string>& args,
                                 const std::string& input) const {
  return run_git_with_input(top_, args, input, {{"GIT_INDEX_FILE", index_file}});
}

std::string TickedIndex::head() const {
  const auto head = run_git(top_, {"rev-parse", "-q", "--verify", "HEAD^{commit}"});
  return head.ok() ? head.value() : std::string();
}

core::Status TickedIndex::lock() {
  if (stands(core::utf8_path(lock_))) return core::fail(left_lock_file_text(lock_));
  if (auto made = platform::write_new_file(core::utf8_path(lock_), ""); !made.ok()) {
    if (stands(core::utf8_path(lock_))) return core::fail(left_lock_file_text(lock_));
    return core::fail("无法锁定 Git 索引：" + made.error());
  }
  locked_ = true;
  return core::ok_status();
}

core::Status TickedIndex::build(const TickedPaths& paths) {
  const std::string own_index = git_dir_ + "/index";
  if (stands(core::utf8_path(own_index))) {
    if (auto copied = copy_index_file(core::utf8_path(own_index), core::utf8_path(next_)); !copied.ok()) return copied;
  } else if (auto empty = run_in(next_, {"read-tree", "--empty"}); !empty.ok()) {
    return empty.failure();
  }
  // The repository's index, which the next one starts as: what it holds and how it marks it.
  const auto index = list_index(top_);
  if (!index.ok()) return index.failure();
  if (auto staged = stage_in_next(paths, index.value()); !staged.ok()) return staged;
  if (auto copied = copy_index_file(core::utf8_path(next_), core::utf8_path(commit_)); !copied.ok()) return copied;
  return keep_only_ticked_in_commit(paths, index.value());
}

core::Status TickedIndex::stage_in_next(const TickedPaths& paths, const IndexListing& index) const {
  const std::unordered_set<std::string_view> skipped(index.skipped.begin(), index.skipped.end());
  const std::unordered_set<std::string_view> trusted(index.trusted.begin(), index.trusted.end());

  // Files are staged by their exact names (git's pathspec matching of many names costs the
  // product of names and entries); a folder as the list shows it ("dir/") and a name that is
  // neither on disk, in the index nor in HEAD go through add, which takes the folder's files or
  // says that the name matches nothing. A skip-worktree entry stays as the index holds it, as
  // git's own partial commit leaves it; an entry git trusts without looking is looked at.
  std::vector<std::string> exact;
  std::vector<std::string> unmark;
  std::vector<std::string> gone;
  std::vector<std::string> matched;
  std::vector<std::string> unknown;
  for (const auto& path : paths.added) {
    if (skipped.contains(path)) continue;
    if (path.ends_with('/')) {
      matched.push_back(path);
    } else if (stands(core::utf8_path(top_) / core::utf8_path(path))) {
      exact.push_back(path);
      if (trusted.contains(path)) unmark.push_back(path);
    } else if (index.entries.contains(path)) {
      gone.push_back(path);
    } else {
      unknown.push_back(path);
    }
  }
  if (!unknown.empty()) {
    // A file deleted from disk whose deletion is not staged yet: HEAD still has it.
    const auto listed = run_in(next_, {"ls-files", "-z", "--with-tree=HEAD"});
    const auto entries = listed.ok() ? split_nul_separated(listed.value()) : std::vector<std::string>{};
    const std::unordered_set<std::string> known(entries.begin(), entries.end());
    for (auto& path : unknown) (known.contains(path) ? gone : matched).push_back(std::move(path));
  }
  for (const auto& path : paths.removed) {
    if (!skipped.contains(path)) gone.push_back(path);
  }
  // Removals first, so that a file may take the place of a folder it replaced (or the reverse,
  // which --replace allows); each run only for names it has, since an empty list would mean
  // every path.
  if (!unmark.empty()) {
    if (auto marked = run_in(next_, {"update-index", "--no-assume-unchanged", "-z", "--stdin"}, nul_terminated(unmark));
        !marked.ok()) {
      return marked.failure();
    }
  }
  if (!gone.empty()) {
    // update-index takes each name as exactly that path, never as a folder's files.
    if (auto removed = run_in(next_, {"update-index", "--force-remove", "-z", "--stdin"}, nul_terminated(gone));
        !removed.ok()) {
      return removed.failure();
    }
  }
  if (!exact.empty()) {
    if (auto added = run_in(next_, {"update-index", "--add", "--remove", "--replace", "-z", "--stdin"}, nul_terminated(exact));
        !added.ok()) {
      return added.failure();
    }
  }
  if (!matched.empty()) {
    if (auto added = run_in(next_, literal({"add", "-A", "--pathspec-from-file=-", "--pathspec-file-nul"}), nul_terminated(matched));
        !added.ok()) {
      return added.failure();
    }
  }
  return core::ok_status();
}

core::Status TickedIndex::keep_only_ticked_in_commit(const TickedPaths& paths, const IndexListing& index) const {
  // The commit's index starts as the next one; every path the ticks do not cover goes back to
  // HEAD's entry (or out, where HEAD has none), from the index alone: no work-tree file is
  // looked at, so no entry that git trusts or skips can stop it. A ticked skip-worktree entry
  // covers nothing: git commits HEAD's version of it.
  const std::unordered_set<std::string_view> skipped(index.skipped.begin(), index.skipped.end());
  std::vector<std::string> ticked;
  for (const auto* list : {&paths.added, &paths.removed}) {
    for (const auto& path : *list) {
      if (!skipped.contains(path)) ticked.push_back(path);
    }
  }
  const Covered covered(ticked);

  if (head().empty()) {
    const auto listed = run_in(commit_, {"ls-files", "-z"});
    if (!listed.ok()) return listed.failure();
    std::vector<std::string> others;
    for (auto& path : split_nul_separated(listed.value())) {
      if (!covered.covers(path)) others.push_back(std::move(path));
    }
    if (others.empty()) return core::ok_status();
    const auto removed = run_in(commit_, {"update-index", "--force-remove", "-z", "--stdin"}, nul_terminated(others));
    return removed.ok() ? core::ok_status() : removed.failure();
  }
  // Each record is ":mode-in-HEAD mode-here id-in-HEAD id-here status", then the path.
  const auto differing = run_in(commit_, {"diff-index", "--cached", "--no-renames", "-z", "HEAD"});
  if (!differing.ok()) return differing.failure();
  std::string removals;
  std::string entries;
  NulPieces pieces(differing.value());
  while (const auto record = pieces.next()) {
    const auto path = pieces.next();
    if (!path || record->size() < 1 || covered.covers(*path)) continue;
    const auto first = record->find(' ');
    const auto second = record->find(' ', first + 1);
    const auto third = record->find(' ', second + 1);
    if (first == std::string_view::npos || second == std::string_view::npos || third == std::string_view::npos) continue;
    const std::string_view mode = record->substr(1, first - 1);
    const std::string_view id = record->substr(second + 1, third - second - 1);
    std::string& out = mode.find_first_not_of('0') == std::string_view::npos ? removals : entries;
    ((((out += mode) += ' ') += id) += '\t') += *path;
    out += '\0';
  }
  if (removals.empty() && entries.empty()) return core::ok_status();
  const auto reset = run_in(commit_, {"update-index", "--add", "--replace", "-z", "--index-info"}, removals + entries);
  return reset.ok() ? core::ok_status() : reset.failure();
}

core::Result<std::uint64_t> TickedIndex::changed_paths() const {
  const auto listing = run_in(commit_, {"diff", "--cached", "--no-renames", "--name-only", "-z"});
  if (!listing.ok()) return listing.failure();
  return static_cast<std::uint64_t>(split_nul_separated(listing.value()).size());
}

GitRunResult TickedIndex::commit(const std::string& message) {
  const std::string before = head();
  if (auto put = platform::rename_replacing(core::utf8_path(next_), core::utf8_path(lock_)); !put.ok()) {
    return core::fail("无法写入 Git 索引：" + put.error());
  }
  auto committed = run_in(commit_, {"-c", "gc.auto=0", "-c", "maintenance.auto=false", "commit", "-m", message});
  if (!committed.ok() && head() != before) (void)settle();
  return committed;
}

core::Status TickedIndex::settle() {
  if (auto renamed = platform::rename_replacing(core::utf8_path(lock_), core::utf8_path(git_dir_ + "/index"));
      !renamed.ok()) {
    return core::fail("无法写回 Git 索引：" + renamed.error());
  }
  locked_ = false;
  return core::ok_status();
}

}  // namespace backup
