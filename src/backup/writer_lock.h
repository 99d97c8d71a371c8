#pragma once
// One writer per repository: the commands that change a repository (init, commit, restore, and
// the GitHub sync, update, push and linking) run one at a time for each repository of this
// program, so that no one's commit lands between another's reading of HEAD and its reset, and no
// two git runs meet on the index lock. Reading commands take no lock and stay concurrent.

#include <string>

namespace backup {

/// The repository that `folder` belongs to, as a key: its top folder, or for a folder that is no
/// repository yet the folder itself; links and "." or ".." resolved.
std::string repository_key(const std::string& folder);

/// Held while a command writes the repository of a folder: the constructor waits until no other
/// holder of the same repository is left, the destructor lets the next one go.
class WriterLock {
 public:
  explicit WriterLock(const std::string& folder);
  ~WriterLock();
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  std::string key_;
};

}  // namespace backup
