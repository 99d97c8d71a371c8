#include "app/command_table.h"

#include "accounts/accounts_command_table.h"
#include "backup/backup_command_table.h"
#include "github/github_command_table.h"
#include "shell/pending_slots.h"
#include "shell/window_commands.h"

namespace app {
namespace {

void append(shell::CommandTable& table, shell::CommandTable rows) {
  for (auto& row : rows) table.push_back(std::move(row));
}

}  // namespace

shell::CommandTable build_command_table() {
  shell::CommandTable table;
  // Feature modules add their rows here, one call each.
  append(table, shell::window_command_rows(shell::process_pending_slots()));
  // The push step of a selected commit is the GitHub sync's; backup itself knows nothing of it.
  append(table, backup::backup_command_rows({github::github_push_step()}));
  append(table, github::github_command_rows());
  append(table, accounts::accounts_command_rows());
  return table;
}

}  // namespace app
