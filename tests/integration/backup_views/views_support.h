#pragma once
// Temporary git repositories and the command driver for the backup view tests.

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"

namespace views_test {

/// A folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

/// Points HOME and KEL_HOME at fresh temporary folders and fixes git's identity, so that no
/// test reads or writes the real user's files. Call once per test (each test is its own process).
void isolate_environment(const TempDir& home);

/// Runs git in `folder`; the test fails (and the output is returned anyway) when git fails.
std::string git(const std::filesystem::path& folder, const std::vector<std::string>& args);

/// Runs git in `folder` with `input` on its standard input (for fast-import).
std::string git_with_input(const std::filesystem::path& folder,
                           const std::vector<std::string>& args, const std::string& input);

/// Writes the bytes to the file, creating its folders.
void write_file(const std::filesystem::path& file, const std::string& bytes);

/// A new repository in `folder` (created) with git's identity set.
void init_repo(const std::filesystem::path& folder);

/// Stages everything and commits with the message; returns the full hash.
std::string commit_all(const std::filesystem::path& folder, const std::string& message);

/// The reply of one command run through the command driver.
struct Reply {
  bool ok = false;
  std::string text;  ///< the Text reply, or the error text
};

/// Runs the command through the driver with the JSON arguments.
Reply invoke(const std::string& command, const core::Json& args);

/// `count` lines "{prefix}{n}\n", n from 1.
std::string numbered_lines(std::size_t count, const std::string& prefix = "line ");

}  // namespace views_test
