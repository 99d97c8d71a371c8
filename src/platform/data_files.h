#pragma once
// Where the program finds the files it reads at run time beside its code (scripts and the like):
// in the installed data folder next to its executable, else where the build tree keeps them.

#include <filesystem>
#include <vector>

namespace platform {

/// The folder that holds the running program's executable; empty when the system cannot tell.
std::filesystem::path executable_dir();

/// Where a run-time data file may lie, most preferred first: `relative` under the installed data
/// folder (share/pellmar of the installation prefix, found from `exe_dir`; left out when
/// `exe_dir` is empty), then `build_tree_path`, the file's place in the source or build tree.
std::vector<std::filesystem::path> data_file_candidates(const std::filesystem::path& exe_dir,
                                                        const std::filesystem::path& relative,
                                                        const std::filesystem::path& build_tree_path);

/// The first of data_file_candidates that exists; `build_tree_path` when none does, so that the
/// caller's own "not found" report names the path fixed at build time.
std::filesystem::path locate_data_file(const std::filesystem::path& exe_dir, const std::filesystem::path& relative,
                                       const std::filesystem::path& build_tree_path);

/// locate_data_file for the running executable.
std::filesystem::path locate_data_file(const std::filesystem::path& relative,
                                       const std::filesystem::path& build_tree_path);

}  // namespace platform
