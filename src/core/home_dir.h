#pragma once
// Where the agent server keeps its files.

#include <string>

namespace core {

/// The agent server's home folder: KEL_HOME when set (unchanged, even empty), else ".kel" in
/// the user profile folder, else ".kel" in the working folder. Never fails.
std::string kel_home_dir();

}  // namespace core
