#include "backup/listed_name.h"

#include <filesystem>
#include <system_error>

#include "backup/repository_folders.h"
#include "core/paths.h"

namespace backup {
namespace {

// The separators of a rename's two sides: the pending list's and the name-status lists'.
constexpr std::string_view kPendingArrow = " -> ";
constexpr std::string_view kNameStatusArrow = " → ";

std::string unquoted_side(std::string_view side) {
  if (auto unquoted = unquote_git_path(side)) return std::move(*unquoted);
  return std::string(side);
}

}  // namespace

std::optional<std::string> unquote_git_path(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i + 1 >= text.size()) return std::nullopt;
    const char e = text[i];
    switch (e) {
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 't': out.push_back('\t'); break;
      case 'n': out.push_back('\n'); break;
      case 'v': out.push_back('\v'); break;
      case 'f': out.push_back('\f'); break;
      case 'r': out.push_back('\r'); break;
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      default: {
        // Three octal digits: one byte.
        if (i + 3 >= text.size()) return std::nullopt;
        int value = 0;
        for (std::size_t k = 0; k < 3; ++k) {
          const char d = text[i + k];
          if (d < '0' || d > '7') return std::nullopt;
          value = value * 8 + (d - '0');
        }
        if (value > 255) return std::nullopt;
        out.push_back(static_cast<char>(value));
        i += 2;
      }
    }
  }
  return out;
}

ListedPaths parse_listed_name(std::string_view listed) {
  if (auto whole = unquote_git_path(listed)) return {*whole, *whole};
  const auto split_at = [&](std::size_t at, std::string_view arrow) {
    return ListedPaths{unquoted_side(listed.substr(0, at)), unquoted_side(listed.substr(at + arrow.size()))};
  };
  // An old side that git quoted ends at its closing quote, and the arrow follows at once.
  if (!listed.empty() && listed.front() == '"') {
    for (std::size_t i = 1; i < listed.size(); ++i) {
      if (listed[i] == '\\') {
        ++i;
      } else if (listed[i] == '"') {
        const std::string_view rest = listed.substr(i + 1);
        for (const std::string_view arrow : {kPendingArrow, kNameStatusArrow}) {
          if (rest.starts_with(arrow)) return split_at(i + 1, arrow);
        }
        break;
      }
    }
    return {std::string(listed), std::string(listed)};
  }
  // The pending list quotes every name that holds a blank, so its unquoted old side has none;
  // a name-status list quotes no blanks, and its arrow is its own.
  const std::size_t pending_arrow = listed.find(kPendingArrow);
  if (pending_arrow != std::string_view::npos && listed.substr(0, pending_arrow).find(' ') == std::string_view::npos) {
    return split_at(pending_arrow, kPendingArrow);
  }
  if (const std::size_t arrow = listed.find(kNameStatusArrow); arrow != std::string_view::npos) {
    return split_at(arrow, kNameStatusArrow);
  }
  return {std::string(listed), std::string(listed)};
}

ListedPaths listed_paths(const std::string& top, std::string_view listed) {
  if (!listed.empty()) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(core::utf8_path(top) / core::utf8_path(listed), error);
    if (!error && status.type() != std::filesystem::file_type::not_found) {
      return {std::string(listed), std::string(listed)};
    }
  }
  return parse_listed_name(listed);
}

void append_listed_pathspecs(std::vector<std::string>& args, const ListedPaths& paths) {
  args.push_back("--");
  args.push_back(paths.committed);
  if (paths.renamed()) args.push_back(paths.work_tree);
}

core::Result<ListedFile> resolve_listed_file(const std::string& folder, std::string_view listed) {
  const auto folders = repository_folders(folder);
  if (!folders.ok()) return folders.failure();
  const std::string& top = folders.value().top;
  return ListedFile{top, listed_paths(top, listed)};
}

}  // namespace backup
