#include "shell/command_table.h"

#include "backup/backup_command_table.h"
#include "shell/pending_slots.h"
#include "shell/window_commands.h"

namespace shell {
namespace {

void append(CommandTable& table, CommandTable rows) {
  for (auto& row : rows) table.push_back(std::move(row));
}

}  // namespace

CommandTable build_command_table() {
  CommandTable table;
  // Feature modules add their rows here, one call each.
  append(table, window_command_rows(process_pending_slots()));
  append(table, backup::backup_command_rows({}));
  return table;
}

}  // namespace shell
