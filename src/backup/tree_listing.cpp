#include "backup/tree_listing.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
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
  // Each record is "mode type id\tpath", in git's order, which is nearly the map's: each goes in
  // at the end first.
  TreeListing entries;
  NulPieces records(listed.value());
  while (const auto record = records.next()) {
    const auto tab = record->find('\t');
    const auto first = record->find(' ');
    const auto second = first == std::string_view::npos ? first : record->find(' ', first + 1);
    if (tab == std::string_view::npos || second == std::string_view::npos || second > tab) continue;
    entries.emplace_hint(entries.end(), std::string(record->substr(tab + 1)),
                         TreeEntry{std::string(record->substr(0, first)),
                                   std::string(record->substr(second + 1, tab - second - 1))});
  }
  return entries;
}

bool is_regular_blob(const TreeEntry& entry) { return entry.mode == "100644" || entry.mode == "100755"; }

std::filesystem::file_type file_type_at(const std::string& top, const std::string& path) {
  return WorkTreeLook(top).type_of(path);
}

std::filesystem::file_type WorkTreeLook::type_of(const std::string& path) {
  namespace fs = std::filesystem;
  if (const auto known = types_.find(path); known != types_.end()) return known->second;
  // Git writes below a folder only, never through a link or a file that stands in its place (it
  // replaces those): a path whose leading folder is something else holds nothing for it.
  fs::file_type type = fs::file_type::not_found;
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || type_of(path.substr(0, slash)) == fs::file_type::directory) {
    std::error_code error;
    type = fs::symlink_status(core::utf8_path(top_) / core::utf8_path(path), error).type();
    if (error) type = fs::file_type::not_found;
  }
  types_.emplace(path, type);
  return type;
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

namespace {

// One name a line for git's "--stdin-paths": a name that a line cannot hold as it is (a line
// break in it, a carriage return at its end, a quote at its start) goes in git's C quoting.
std::string path_line(const std::string& path) {
  if (!path.empty() && path.front() != '"' && path.back() != '\r' && path.find('\n') == std::string::npos) {
    return path + '\n';
  }
  std::string quoted = "\"";
  for (const char c : path) {
    if (c == '"' || c == '\\') quoted += {'\\', c};
    else if (c == '\n') quoted += "\\n";
    else if (c == '\r') quoted += "\\r";
    else quoted += c;
  }
  return quoted + "\"\n";
}

// The stored texts of the link entries `ids`, in their order, from one "cat-file --batch" run;
// none for an id git does not hold; git's text when it fails.
core::Result<std::vector<std::optional<std::string>>> stored_texts(const std::string& top,
                                                                   const std::vector<std::string>& ids) {
  std::vector<std::optional<std::string>> texts(ids.size());
  if (ids.empty()) return texts;
  std::string input;
  for (const auto& id : ids) input += id + '\n';
  const auto answered = run_git_bytes_with_input(top, {"cat-file", "--batch"}, input);
  if (!answered.ok()) return answered.failure();
  // Each answer is "id type size\n" and the bytes and a line break, or "id missing\n".
  const std::string& out = answered.value();
  std::size_t at = 0;
  for (auto& text : texts) {
    const auto line_end = out.find('\n', at);
    if (line_end == std::string::npos) break;
    const auto fields = core::split_at_white_space(std::string_view(out).substr(at, line_end - at));
    at = line_end + 1;
    if (fields.size() != 3) continue;
    const auto size = std::strtoull(std::string(fields[2]).c_str(), nullptr, 10);
    if (size > out.size() - at) break;
    text = out.substr(at, size);
    at += size + 1;
  }
  return texts;
}

}  // namespace

core::Result<std::vector<std::string>> hashed_ids(const std::string& top, const std::vector<std::string>& paths,
                                                  bool filters) {
  if (paths.empty()) return std::vector<std::string>{};
  std::string input;
  for (const auto& path : paths) input += path_line(path);
  std::vector<std::string> args = {"hash-object"};
  if (!filters) args.push_back("--no-filters");
  args.push_back("--stdin-paths");
  const auto hashed = run_git_bytes_with_input(top, args, input);
  if (!hashed.ok()) return hashed.failure();
  auto ids = split_output_lines(hashed.value());
  if (ids.size() != paths.size()) {
    return core::fail("git hash-object 为 " + std::to_string(paths.size()) + " 个文件给出了 " +
                      std::to_string(ids.size()) + " 个结果");
  }
  return ids;
}

core::Result<std::set<std::string>> differing_files(const std::string& top, const std::vector<std::string>& files,
                                                    const TreeListing& listing) {
  TypedFiles typed;
  typed.reserve(files.size());
  for (const auto& file : files) typed.emplace_back(file, file_type_at(top, file));
  return differing_files(top, typed, listing);
}

core::Result<std::set<std::string>> differing_files(const std::string& top, const TypedFiles& files,
                                                    const TreeListing& listing) {
  namespace fs = std::filesystem;
  std::set<std::string> differing;
  std::vector<std::string> regular;
  std::vector<std::string> links;
  std::vector<std::string> link_ids;
  for (const auto& [file, type] : files) {
    if (type == fs::file_type::not_found) continue;  // gone: nothing to lose
    const auto entry = listing.find(file);
    if (entry == listing.end()) {
      differing.insert(file);
    } else if (type == fs::file_type::regular && is_regular_blob(entry->second)) {
      regular.push_back(file);
    } else if (type == fs::file_type::symlink && entry->second.mode == "120000") {
      links.push_back(file);
      link_ids.push_back(entry->second.id);
    } else {
      differing.insert(file);
    }
  }
  const auto ids = hashed_ids(top, regular, true);
  if (!ids.ok()) return ids.failure();
  for (std::size_t at = 0; at < regular.size(); ++at) {
    if (ids.value()[at] != listing.at(regular[at]).id) differing.insert(regular[at]);
  }
  const auto stored = stored_texts(top, link_ids);
  if (!stored.ok()) return stored.failure();
  for (std::size_t at = 0; at < links.size(); ++at) {
    std::error_code error;
    const auto target = fs::read_symlink(core::utf8_path(top) / core::utf8_path(links[at]), error);
    if (error || !stored.value()[at] || *stored.value()[at] != core::path_text(target)) differing.insert(links[at]);
  }
  return differing;
}

}  // namespace backup
