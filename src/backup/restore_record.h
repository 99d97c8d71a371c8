#pragma once
// The record a restore keeps inside the repository's own folder while its reset has taken away
// files that it has not yet put back: the backup point, the automatic save that holds those
// files, and their names. A restore that is killed in that moment leaves it behind, and the next
// command that writes the repository finishes the restore's work from it.

#include <string>
#include <string_view>
#include <vector>

#include "backup/repository_folders.h"
#include "core/result.h"

namespace backup {

struct RestoreRecord {
  std::string target;  ///< the full hash of the backup point
  std::string saved;   ///< the full hash of the automatic save holding the files
  std::vector<std::string>
      files;  ///< the files to put back, raw names from the top of the work tree
  /// The reset has begun although HEAD is not the target: it failed, or git was found to have
  /// left its index lock, which it holds while a reset changes the work tree.
  bool reset_begun = false;
};

/// Writes the record of the repository whose own folder is `git_dir`, replacing one that is
/// there; the system's text on failure.
core::Status write_restore_record(const std::string& git_dir, const RestoreRecord& record);

/// Removes the record; nothing when there is none.
void remove_restore_record(const std::string& git_dir);

/// The outcome of putting back the files of a record.
struct PutBack {
  std::vector<std::string> written;  ///< the names written, as text, in the record's order
  std::size_t left = 0;              ///< the files that could not be written
  std::string first_error;           ///< git's text for the first of them
};

/// Writes the record's files back into the work tree from its automatic save, each only where
/// nothing stands at its name now. Then the record is removed when every file is back or has
/// something at its name, and otherwise rewritten with just the files that could not be written,
/// for a later writer to finish.
PutBack put_back_recorded_files(const RepositoryFolders& folders, RestoreRecord record);

/// When the repository of `folder` holds the record of an interrupted restore: if the restore's
/// reset happened (HEAD is its target, or the reset is known to have begun), puts its files back
/// and, once all are back, removes the record and logs "{command}: {folder} finished an
/// interrupted restore to {short} (revived={n})"; otherwise the restore had removed nothing, so
/// the record is removed and "{command}: {folder} dropped the record of an interrupted restore to
/// {short}: it had not reset anything" logged. Called by the writing commands under their
/// WriterLock, before their own work. Fails with git's text when files stay out (the record then
/// names them, for the next writer).
core::Status finish_interrupted_restore(const std::string& folder, std::string_view command);

}  // namespace backup
