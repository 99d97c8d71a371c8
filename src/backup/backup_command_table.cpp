#include "backup/backup_command_table.h"

#include "backup/commit.h"
#include "backup/init_pending.h"
#include "backup/overview.h"
#include "backup/restore.h"

// ---- rows of the history and comparison commands: includes ----
#include "backup/commit_files.h"
#include "backup/diff_payload.h"
#include "backup/diff_views.h"
#include "backup/history.h"
#include "backup/pair_view.h"
#include "backup/range_files.h"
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
      {"backup_log", backup_log_command},
      {"backup_commit_files", backup_commit_files_command},
      {"backup_file_diff", backup_file_diff_command},
      {"backup_range_files", backup_range_files_command},
      {"backup_range_file_diff", backup_range_file_diff_command},
      {"backup_file_pair_diff", backup_file_pair_diff_command},
      {"backup_diff_payload", backup_diff_payload_command},
      // ---- end of their rows ----
  };
  return rows;
}

}  // namespace backup
