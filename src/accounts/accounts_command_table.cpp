/*
 * Binds command names to the account operations, once as rows for the shell's table and once as
 * functions for the console. The sign-in commands here take the app handle from the context and
 * pass it into callbacks that hand over the sign-in link or report one that did not open. They run
 * inside run_exclusive_sign_in, while sign-out and status call their operation directly. Each call
 * builds a fresh setup, so nothing is kept between commands.
 */
#include "accounts/accounts_command_table.h"

#include "accounts/codex_account.h"
#include "accounts/login_script.h"
#include "accounts/profile_settings.h"
#include "accounts/sign_in.h"
#include "accounts/speaker_commands.h"
#include "accounts/token_import.h"

namespace accounts {
namespace {

using shell::CommandArgs;
using shell::CommandContext;
using shell::CommandReply;

// A link that the browser did not take is said on the card that asked for it.
std::function<void(const std::string&, const std::string&)> unopened_link_reporter(shell::AppHandle* app,
                                                                                  std::string card) {
  // The card name is moved into the returned function, which therefore does not depend on this
  // call's arguments; the app handle stays a plain pointer and must still be valid when a link
  // fails.
  return [app, card = std::move(card)](const std::string& url, const std::string& error) {
    report_unopened_link(app, card, url, error);
  };
}

CommandReply codex_login_command(const CommandArgs&, const CommandContext& context) {
  // Only the pointer is captured below, not the context it came from.
  shell::AppHandle* app = context.app;
  return CommandReply::from(run_exclusive_sign_in([app] {
    CodexAccountSetup setup = default_codex_account_setup();
    setup.link_not_opened = unopened_link_reporter(app, "codex");
    // The false selects the browser sign-in, not the device code.
    return codex_account_login(
        false,
        [app](const std::string& kind, const std::string& text) {
          // A "device" text would be a link followed by a code, which is no address to open, so
          // only "url" is handed on.
          if (kind == "url") hand_off_auth_url(app, text);
        },
        setup);
  }));
}

CommandReply codex_logout_command(const CommandArgs&, const CommandContext&) {
  return CommandReply::from(codex_account_logout(default_codex_account_setup()));
}

CommandReply codex_status_command(const CommandArgs&, const CommandContext&) {
  return CommandReply::from(codex_account_status(default_codex_account_setup()));
}

CommandReply chatgpt_login_command(const CommandArgs&, const CommandContext& context) {
  shell::AppHandle* app = context.app;
  return CommandReply::from(run_exclusive_sign_in([app] {
    LoginScriptSetup setup = default_login_script_setup();
    setup.link_not_opened = unopened_link_reporter(app, "chatgpt");
    return run_login_script(
        "login", true, [app](const std::string& url) { hand_off_auth_url(app, url); }, setup);
  }));
}

// Sign-out and status ignore the links the script may report.
shell::CommandFunction chatgpt_action_command(std::string action) {
  // The action is owned by the returned function, because the table calls it long after this
  // function has ended.
  return [action = std::move(action)](const CommandArgs&, const CommandContext&) {
    return CommandReply::from(run_login_script(action, false, {}, default_login_script_setup()));
  };
}

// Rows keep their order and names are not compared, so a name added twice stays in the table
// twice.
void append(shell::CommandTable& table, shell::CommandTable rows) {
  for (auto& row : rows) table.push_back(std::move(row));
}

}  // namespace

shell::CommandTable accounts_command_rows() {
  shell::CommandTable table = {
      {"codex_login", codex_login_command},
      {"codex_logout", codex_logout_command},
      {"codex_status", codex_status_command},
      {"chatgpt_login", chatgpt_login_command},
      {"chatgpt_logout", chatgpt_action_command("logout")},
      {"chatgpt_status", chatgpt_action_command("status")},
      {"xiaoai_import_token", xiaoai_import_token_command},
  };
  append(table, speaker_command_rows());
  append(table, profile_setting_rows());
  return table;
}

shell::CodexOperations codex_console_operations() {
  shell::CodexOperations operations;
  // Here the caller chooses between browser and device code, and the progress goes to standard
  // output instead of a window.
  operations.login = [](bool device_code) {
    return codex_account_login(device_code, print_codex_login_progress, default_codex_account_setup());
  };
  operations.logout = [] { return codex_account_logout(default_codex_account_setup()); };
  operations.status = [] { return codex_account_status(default_codex_account_setup()); };
  return operations;
}

}  // namespace accounts
