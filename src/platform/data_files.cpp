#include "platform/data_files.h"

#include <system_error>

// The installed data folder relative to the installed executable's folder; the build sets it
// from its install directories, so a prefix chosen only at install time still works.
#ifndef PELLMAR_DATA_DIR_FROM_BIN
#define PELLMAR_DATA_DIR_FROM_BIN "../share/pellmar"
#endif

namespace platform {

namespace fs = std::filesystem;

std::vector<fs::path> data_file_candidates(const fs::path& exe_dir, const fs::path& relative,
                                           const fs::path& build_tree_path) {
  std::vector<fs::path> candidates;
  if (!exe_dir.empty()) candidates.push_back((exe_dir / PELLMAR_DATA_DIR_FROM_BIN / relative).lexically_normal());
  candidates.push_back(build_tree_path);
  return candidates;
}

fs::path locate_data_file(const fs::path& exe_dir, const fs::path& relative, const fs::path& build_tree_path) {
  for (const auto& candidate : data_file_candidates(exe_dir, relative, build_tree_path)) {
    std::error_code error;
    if (fs::exists(candidate, error)) return candidate;
  }
  return build_tree_path;
}

fs::path locate_data_file(const fs::path& relative, const fs::path& build_tree_path) {
  return locate_data_file(executable_dir(), relative, build_tree_path);
}

}  // namespace platform
