#pragma once
// The git runs that change a repository for one writing command that holds its WriterLock. A git
// that a signal ends leaves the lock files it held (the index's, HEAD's, a ref's); left there,
// they would stop the command's own way back and every later writer. The locks that appeared
// while such a run went on are its own, since no other writer of this program runs meanwhile, and
// are removed again; a lock that stood before the run keeps its text for the user.

#include <string>
#include <vector>

#include "backup/git_runner.h"

namespace backup {

/// The folder that holds the refs (and what outlives a work tree): the repository's own folder
/// `git_dir`, or for a linked work tree the main one that its "commondir" file names.
std::string common_git_dir(const std::string& git_dir);

class OwnGitRuns {
 public:
  /// Runs in the folder `path` of the repository whose own folder is `git_dir`, with `env` added
  /// to every run (the index that a change builds, for one).
  OwnGitRuns(std::string path, std::string git_dir, GitEnvironment env = {});

  /// Runs git as run_git does, with `input` on its standard input (none when empty); after a run
  /// that a signal ended, the lock files made since it started are gone.
  GitRunResult run(const std::vector<std::string>& args, const std::string& input = {}) const;

  /// What is added to the environment of every run.
  const GitEnvironment& environment() const { return env_; }

 private:
  std::vector<std::string> lock_files() const;

  std::string path_;
  std::string git_dir_;
  std::string common_dir_;
  GitEnvironment env_;
};

}  // namespace backup
