#include "backup/tree_listing.h"

#include <filesystem>
#include <system_error>

#include "backup/git_runner.h"
#include "backup/output_lines.h"
#include "core/paths.h"
#include "core/text.h"

namespace backup {

core::Result<TreeListing> list_tree(const std::string& top, const std::string& commit) {
  // Raw bytes: a name that is not valid UTF-8 must still name its file.
  const auto listed = run_git_bytes(top, {"ls-tree", "-r", "-z", "--full-tree", commit});
  if (!listed.ok()) return listed.failure();
  // Each record is "mode type id\tpath".
  TreeListing entries;
  for (const auto& record : split_nul_separated(listed.value())) {
    const auto tab = record.find('\t');
    if (tab == std::string::npos) continue;
    const auto fields = core::split_at_white_space(std::string_view(record).substr(0, tab));
    if (fields.size() != 3) continue;
    entries[record.substr(tab + 1)] = TreeEntry{fields[0], fields[2]};
  }
  return entries;
}

bool is_regular_blob(const TreeEntry& entry) { return entry.mode == "100644" || entry.mode == "100755"; }

bool link_differs(const std::string& top, const std::string& file, const TreeEntry& entry) {
  if (entry.mode != "120000") return true;
  std::error_code error;
  const auto target = std::filesystem::read_symlink(core::utf8_path(top) / core::utf8_path(file), error);
  if (error) return true;
  const auto stored = run_git_bytes(top, {"cat-file", "blob", entry.id});
  return !stored.ok() || stored.value() != core::path_text(target);
}

std::filesystem::file_type file_type_at(const std::string& top, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path at = core::utf8_path(top);
  // Git writes below a folder only, never through a link or a file that stands in its place (it
  // replaces those): a path whose leading folder is something else holds nothing for it.
  std::size_t start = 0;
  for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
    at /= core::utf8_path(path.substr(start, slash - start));
    start = slash + 1;
    if (fs::symlink_status(at, error).type() != fs::file_type::directory || error) return fs::file_type::not_found;
  }
  const auto type = fs::symlink_status(at / core::utf8_path(path.substr(start)), error).type();
  return error ? fs::file_type::not_found : type;
}

void add_files_below(const std::string& top, const std::string& folder, std::set<std::string>& files,
                     std::set<std::string>* empty_folders) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path base = core::utf8_path(top);
  const auto relative = [&](const fs::path& path) {
    const std::u8string text = path.lexically_relative(base).generic_u8string();
    return std::string(text.begin(), text.end());
  };
  const auto empty = [](const fs::path& path) {
    std::error_code ignored;
    return fs::is_empty(path, ignored) && !ignored;
  };
  const fs::path start = base / core::utf8_path(folder);
  if (empty_folders && empty(start)) empty_folders->insert(folder);
  // The walk never follows a link: a link to a folder counts as a file.
  for (fs::recursive_directory_iterator it(start, error), end; !error && it != end; it.increment(error)) {
    const bool link = it->is_symlink(error);
    if (link || !it->is_directory(error)) {
      files.insert(relative(it->path()));
    } else if (empty_folders && empty(it->path())) {
      empty_folders->insert(relative(it->path()));
    }
  }
}

core::Result<std::vector<std::string>> run_git_over_files(const std::string& top, const std::vector<std::string>& args,
                                                          const std::vector<std::string>& files) {
  // Windows caps a command line at 32,767 characters; this leaves room for git's own options.
  constexpr std::size_t kLineBytes = 24000;
  std::vector<std::string> outputs;
  for (std::size_t start = 0; start < files.size();) {
    std::vector<std::string> line = args;
    line.push_back("--");
    std::size_t bytes = 0;
    std::size_t end = start;
    while (end < files.size() && (end == start || bytes + files[end].size() + 3 <= kLineBytes)) {
      bytes += files[end].size() + 3;  // the blank between and a pair of quotes
      line.push_back(files[end++]);
    }
    auto output = run_git_bytes(top, line);
    if (!output.ok()) return output.failure();
    outputs.push_back(std::move(output.value()));
    start = end;
  }
  return outputs;
}

std::set<std::string> changed_contents(const std::string& top, const std::vector<std::string>& files,
                                       const TreeListing& listing) {
  std::set<std::string> changed;
  const auto hashed = run_git_over_files(top, {"hash-object"}, files);
  std::vector<std::string> ids;
  if (hashed.ok()) {
    for (const auto& output : hashed.value()) {
      for (auto& id : split_output_lines(output)) ids.push_back(std::string(core::trim(id)));
    }
  }
  for (std::size_t at = 0; at < files.size(); ++at) {
    if (at >= ids.size() || ids[at] != listing.at(files[at]).id) changed.insert(files[at]);
  }
  return changed;
}

}  // namespace backup
