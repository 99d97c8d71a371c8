#include "backup/ignored_copies.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "backup/git_runner.h"
#include "backup/output_lines.h"
#include "core/paths.h"
#include "core/text.h"
#include "platform/process.h"

namespace backup {
namespace fs = std::filesystem;
namespace {

// Paths from git are UTF-8 bytes on every platform.
using core::path_text;
using core::utf8_path;

struct TreeEntry {
  std::string mode;
  std::string id;
};

// The entries of "ls-tree -r -z": "mode type id\tpath" each.
std::map<std::string, TreeEntry> parse_tree_listing(const std::string& listing) {
  std::map<std::string, TreeEntry> entries;
  for (const auto& record : split_nul_separated(listing)) {
    const auto tab = record.find('\t');
    if (tab == std::string::npos) continue;
    const auto fields = core::split_at_white_space(std::string_view(record).substr(0, tab));
    if (fields.size() != 3) continue;
    entries[record.substr(tab + 1)] = TreeEntry{fields[0], fields[2]};
  }
  return entries;
}

bool is_regular_blob(const TreeEntry& entry) { return entry.mode == "100644" || entry.mode == "100755"; }

// Whether a folder of the listing, or a file of it, stands where `file` or one of its parent
// folders lies: the reset then removes `file` to make room.
bool in_the_way(const std::map<std::string, TreeEntry>& entries, const std::set<std::string>& folders,
                const std::string& file) {
  if (folders.count(file) != 0) return true;
  for (auto slash = file.find('/'); slash != std::string::npos; slash = file.find('/', slash + 1)) {
    if (entries.count(file.substr(0, slash)) != 0) return true;
  }
  return false;
}

// Whether the link on disk differs from the one the listing holds.
bool link_differs(const std::string& top, const std::string& file, const TreeEntry& entry) {
  if (entry.mode != "120000") return true;
  std::error_code error;
  const fs::path target = fs::read_symlink(utf8_path(top) / utf8_path(file), error);
  if (error) return true;
  const auto stored = run_git_bytes(top, {"cat-file", "blob", entry.id});
  return !stored.ok() || stored.value() != path_text(target);
}

// Of `files` (regular files that the listing holds as regular blobs), the ones whose content as
// git would store it differs; a file git cannot read counts as differing.
std::set<std::string> changed_contents(const std::string& top, const std::vector<std::string>& files,
                                       const std::map<std::string, TreeEntry>& entries) {
  constexpr std::size_t kBatch = 200;  // keeps each command line short
  std::set<std::string> changed;
  for (std::size_t start = 0; start < files.size(); start += kBatch) {
    std::vector<std::string> args = {"hash-object", "--"};
    const std::size_t end = std::min(files.size(), start + kBatch);
    args.insert(args.end(), files.begin() + static_cast<std::ptrdiff_t>(start),
                files.begin() + static_cast<std::ptrdiff_t>(end));
    const auto hashed = run_git(top, args);
    const auto ids = hashed.ok() ? split_output_lines(hashed.value()) : std::vector<std::string>{};
    for (std::size_t at = start; at < end; ++at) {
      const std::size_t line = at - start;
      if (line >= ids.size() || core::trim(ids[line]) != entries.at(files[at]).id) changed.insert(files[at]);
    }
  }
  return changed;
}

// The UTC time as "YYYYMMDD-HHMMSS".
std::string utc_stamp() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02u-%02d%02d%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

core::Failure filesystem_failure(const std::error_code& error) {
  return core::fail(platform::system_error_text(error.value()));
}

}  // namespace

core::Result<std::vector<std::string>> ignored_files_at_risk(const std::string& top, const std::string& target) {
  // Raw bytes: a name that is not valid UTF-8 must still name its file.
  const auto listed = run_git_bytes(top, {"ls-files", "-z", "--others", "--ignored", "--exclude-standard"});
  if (!listed.ok()) return listed.failure();
  const auto ignored = split_nul_separated(listed.value());
  if (ignored.empty()) return std::vector<std::string>{};

  const auto listing = run_git_bytes(top, {"ls-tree", "-r", "-z", "--full-tree", target});
  if (!listing.ok()) return listing.failure();
  const auto entries = parse_tree_listing(listing.value());
  std::set<std::string> folders;
  for (const auto& [path, entry] : entries) {
    for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      folders.insert(path.substr(0, slash));
    }
  }

  std::set<std::string> at_risk;
  std::vector<std::string> to_compare;
  for (const auto& file : ignored) {
    const auto found = entries.find(file);
    if (found == entries.end()) {
      if (in_the_way(entries, folders, file)) at_risk.insert(file);
      continue;
    }
    std::error_code error;
    const auto status = fs::symlink_status(utf8_path(top) / utf8_path(file), error);
    if (!error && fs::is_symlink(status)) {
      if (link_differs(top, file, found->second)) at_risk.insert(file);
    } else if (is_regular_blob(found->second)) {
      to_compare.push_back(file);
    } else {
      at_risk.insert(file);  // a link, a submodule: the reset puts something else there
    }
  }
  at_risk.merge(changed_contents(top, to_compare, entries));

  std::vector<std::string> ordered;
  for (const auto& file : ignored) {
    if (at_risk.count(file) != 0) ordered.push_back(file);
  }
  return ordered;
}

core::Result<KeptIgnoredFiles> keep_copies(const std::string& top, const std::string& git_dir,
                                           const std::vector<std::string>& files, const std::string& label) {
  std::error_code error;
  const fs::path base = utf8_path(git_dir) / "pellmar-kept";
  fs::create_directories(base, error);
  if (error) return filesystem_failure(error);
  // A folder of its own for each restore, even two within one second.
  const std::string name = utc_stamp() + "-" + label;
  fs::path folder = base / name;
  for (int suffix = 2; !fs::create_directory(folder, error); ++suffix) {
    if (error) return filesystem_failure(error);
    folder = base / (name + "-" + std::to_string(suffix));
  }

  for (const auto& file : files) {
    const fs::path from = utf8_path(top) / utf8_path(file);
    const fs::path to = folder / utf8_path(file);
    fs::create_directories(to.parent_path(), error);
    if (!error) {
      if (fs::is_symlink(fs::symlink_status(from, error)) && !error) {
        fs::copy_symlink(from, to, error);
      } else if (!error) {
        fs::copy_file(from, to, error);
      }
    }
    if (error) {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
      return filesystem_failure(error);
    }
  }
  return KeptIgnoredFiles{files, path_text(folder)};
}

}  // namespace backup
