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

// Whether a folder of the listing, or a file of it, stands where `file` or one of its parent
// folders lies: the reset then removes `file` to make room.
bool in_the_way(const TreeListing& entries, const std::set<std::string>& folders,
                const std::string& file) {
  if (folders.count(file) != 0) return true;
  for (auto slash = file.find('/'); slash != std::string::npos; slash = file.find('/', slash + 1)) {
    if (entries.count(file.substr(0, slash)) != 0) return true;
  }
  return false;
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

// Copies one file (a link as a link) to `to`, making its folders; the system's text on failure.
core::Status copy_entry(const fs::path& from, fs::file_type type, const fs::path& to) {
  std::error_code error;
  fs::create_directories(to.parent_path(), error);
  if (!error) {
    if (type == fs::file_type::symlink) {
      fs::copy_symlink(from, to, error);
    } else {
      fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    }
  }
  if (error) return filesystem_failure(error);
  return core::ok_status();
}

// Makes the folder `folder` (a path from `top`) and those it lies in. A link where one of them
// goes makes way, so nothing is written through it; a file there stays and fails the making.
core::Status make_folders(const std::string& top, const std::string& folder) {
  fs::path at = utf8_path(top);
  for (std::size_t start = 0; start <= folder.size();) {
    const auto slash = std::min(folder.find('/', start), folder.size());
    at /= utf8_path(folder.substr(start, slash - start));
    start = slash + 1;
    std::error_code error;
    const auto type = fs::symlink_status(at, error).type();
    if (type == fs::file_type::directory) continue;
    error.clear();
    if (type == fs::file_type::symlink) fs::remove(at, error);
    if (!error) fs::create_directory(at, error);
    if (error) return filesystem_failure(error);
  }
  return core::ok_status();
}

}  // namespace

core::Result<std::vector<std::string>> ignored_files_at_risk(const std::string& top, const TreeListing& entries,
                                                             const GitEnvironment& index_env) {
  // Raw bytes: a name that is not valid UTF-8 must still name its file.
  const auto listed = run_git_bytes(top, {"ls-files", "-z", "--others", "--ignored", "--exclude-standard"}, index_env);
  if (!listed.ok()) return listed.failure();
  const auto ignored = split_nul_separated(listed.value());
  if (ignored.empty()) return std::vector<std::string>{};

  std::set<std::string> folders;
  for (const auto& [path, entry] : entries) {
    for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      folders.insert(path.substr(0, slash));
    }
  }

  std::set<std::string> at_risk;
  std::vector<std::string> to_compare;
  for (const auto& file : ignored) {
    // A folder that git lists whole holds a repository of its own; the look at the work tree
    // finds its files where the write reaches them, and a submodule's folder it leaves alone.
    if (file.back() == '/') continue;
    const auto found = entries.find(file);
    if (found == entries.end()) {
      if (in_the_way(entries, folders, file)) at_risk.insert(file);
      continue;
    }
    // A file gone meanwhile has nothing at stake; one of another kind than the point's gets
    // something else put there.
    to_compare.push_back(file);
  }
  auto differing = differing_files(top, to_compare, entries);
  if (!differing.ok()) return differing.failure();
  at_risk.merge(differing.value());

  std::vector<std::string> ordered;
  for (const auto& file : ignored) {
    if (at_risk.count(file) != 0) ordered.push_back(file);
  }
  return ordered;
}

core::Result<KeptIgnoredFiles> keep_copies(const std::string& top, const std::string& git_dir,
                                           const std::vector<std::string>& files,
                                           const std::vector<std::string>& folders, const std::string& label) {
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

  KeptIgnoredFiles kept{{}, folders, path_text(folder)};
  const auto fail = [&](const core::Failure& failure) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return failure;
  };
  for (const auto& path : folders) {
    fs::create_directories(folder / utf8_path(path), error);
    if (error) return fail(filesystem_failure(error));
  }
  for (const auto& file : files) {
    const auto type = file_type_at(top, file);
    if (type == fs::file_type::not_found) continue;
    if (auto copied = copy_entry(utf8_path(top) / utf8_path(file), type, folder / utf8_path(file)); !copied.ok()) {
      return fail(copied.failure());
    }
    kept.files.push_back(file);
  }
  return kept;
}

core::Status put_copies_back(const KeptIgnoredFiles& kept, const std::string& top) {
  // Every copy goes back, also after one that cannot: the folders that the write removed are
  // made again on the way.
  core::Status first = core::ok_status();
  const auto keep_first = [&](const core::Status& status) {
    if (!status.ok() && first.ok()) first = status;
  };
  for (const auto& folder : kept.folders) keep_first(make_folders(top, folder));
  for (const auto& file : kept.files) {
    const auto slash = file.rfind('/');
    auto copied = slash == std::string::npos ? core::ok_status() : make_folders(top, file.substr(0, slash));
    const fs::path to = utf8_path(top) / utf8_path(file);
    std::error_code error;
    // A folder or a file that the restore put there, or an older link, makes way.
    if (copied.ok() && fs::symlink_status(to, error).type() != fs::file_type::not_found) {
      error.clear();
      fs::remove_all(to, error);
    } else {
      error.clear();
    }
    if (copied.ok()) {
      const fs::path from = utf8_path(kept.folder) / utf8_path(file);
      copied = error ? core::Status(filesystem_failure(error)) : copy_entry(from, file_type_at(kept.folder, file), to);
    }
    keep_first(copied);
  }
  return first;
}

}  // namespace backup
