#include "shell/command_table.h"

namespace shell {
namespace {

void append(CommandTable& table, CommandTable rows) {
  for (auto& row : rows) table.push_back(std::move(row));
}

}  // namespace

CommandTable build_command_table() {
  CommandTable table;
  // Feature modules add their rows here, one call each.
  (void)append;
  return table;
}

}  // namespace shell
