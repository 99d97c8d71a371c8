#include "backup/backup_command_table.h"

#include "backup/commit.h"
#include "backup/init_pending.h"
#include "backup/overview.h"
#include "backup/restore.h"

// ---- rows of the history and comparison commands: includes ----
// ---- end of their includes ----

namespace backup {

shell::CommandTable backup_command_rows(const BackupServices& services) {
  PushStep push = services.push;
  shell::CommandTable rows = {
      {"backup_overview", backup_overview_command},
      {"open_folder", open_folder_command},
      {"backup_init", backup_init_command},
      {"backup_pending", backup_pending_command},
      {"backup_commit", backup_commit_command},
      {"backup_commit_selected",
       [push](const shell::CommandArgs& args, const shell::CommandContext& context) {
         return backup_commit_selected_command(args, context, push);
       }},
      {"backup_restore", backup_restore_command},
      // ---- rows of the history and comparison commands ----
      // ---- end of their rows ----
  };
  return rows;
}

}  // namespace backup
