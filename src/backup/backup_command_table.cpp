/*
 * Joins the names of the backup commands to the functions that run them. The rows hold plain
 * functions, except that of backup_commit_selected: its function also needs the push step, which
 * the row carries with it and hands on at each call.
 */
#include "backup/backup_command_table.h"

#include "backup/commit.h"
#include "backup/commit_files.h"
#include "backup/diff_payload.h"
#include "backup/diff_views.h"
#include "backup/history.h"
#include "backup/init_pending.h"
#include "backup/overview.h"
#include "backup/pair_view.h"
#include "backup/range_files.h"
#include "backup/restore.h"

namespace backup {

shell::CommandTable backup_command_rows(const BackupServices& services) {
  return {
      {"backup_overview", backup_overview_command},
      {"open_folder", open_folder_command},
      {"backup_init", backup_init_command},
      {"backup_pending", backup_pending_command},
      {"backup_commit", backup_commit_command},
      {"backup_commit_selected",
       [push = services.push](const shell::CommandArgs& args, const shell::CommandContext& context) {
         // The row holds its own copy of the push step, because `services` may be a temporary that
         // is gone before the command runs. An empty step is copied as empty, so the command can
         // still tell that there is none.
         return backup_commit_selected_command(args, context, push);
       }},
      {"backup_restore", backup_restore_command},
      {"backup_log", backup_log_command},
      {"backup_commit_files", backup_commit_files_command},
      {"backup_file_diff", backup_file_diff_command},
      {"backup_range_files", backup_range_files_command},
      {"backup_range_file_diff", backup_range_file_diff_command},
      {"backup_file_pair_diff", backup_file_pair_diff_command},
      {"backup_diff_payload", backup_diff_payload_command},
  };
}

}  // namespace backup
