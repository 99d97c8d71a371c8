#pragma once
// The record a restore keeps inside the repository's own folder while its reset has taken away
// files that it has not yet put back: the backup point, the automatic save that holds those
// files, and their names. A restore that is killed in that moment leaves it behind, and the next
// command that writes the repository finishes the restore's work from it.

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace backup {

/// The top of a work tree and the repository's own folder (".git"), as git names them.
struct RepositoryFolders {
  std::string top;
  std::string git_dir;
};

/// The folders of the repository that `folder` lies in; git's text when it is none.
core::Result<RepositoryFolders> repository_folders(const std::string& folder);

struct RestoreRecord {
  std::string target;  ///< the full hash of the backup point
  std::string saved;   ///< the full hash of the automatic save holding the files
  std::vector<std::string>
      files;  ///< the files to put back, raw names from the top of the work tree
};

/// Writes the record of the repository whose own folder is `git_dir`, replacing one that is
/// there; the system's text on failure.
core::Status write_restore_record(const std::string& git_dir, const RestoreRecord& record);

/// Removes the record; nothing when there is none.
void remove_restore_record(const std::string& git_dir);

/// Writes `files` back into the work tree at `top` from the commit `saved`, each only where
/// nothing stands at its name now; the names written, as text, in the given order. A file that
/// cannot be written is skipped.
std::vector<std::string> put_back_files(const std::string& top, const std::string& saved,
                                        const std::vector<std::string>& files);

/// When the repository of `folder` holds the record of an interrupted restore: puts its files
/// back, removes the record and logs "{command}: {folder} finished an interrupted restore to
/// {short} (revived={n})". Called by the writing commands under their WriterLock, before their
/// own work; failures leave the record for the next one.
void finish_interrupted_restore(const std::string& folder, std::string_view command);

}  // namespace backup
