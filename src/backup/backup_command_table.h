#pragma once
// The backup module's rows of the command table.

#include <functional>
#include <string>

#include "core/result.h"
#include "shell/command.h"

namespace backup {

/// Pushes the new commit of the workspace at `folder` whose remote "origin" is `origin_url`
/// (already read and trimmed). Success with the full name owner/repo pushed to, or the empty
/// text when the remote is no GitHub repository (nothing pushed); failure with the text to show.
using PushStep =
    std::function<core::Result<std::string>(const std::string& folder, const std::string& origin_url)>;

/// What the backup commands get from the modules above them when the table is put together.
struct BackupServices {
  PushStep push;  ///< empty: a commit with push true behaves as with no remote "origin"
};

/// Every backup command as {name, function} rows.
shell::CommandTable backup_command_rows(const BackupServices& services);

}  // namespace backup
