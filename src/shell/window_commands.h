#pragma once
// The commands that open the auxiliary windows and hand their pages the pending data, and the
// open-or-show operations behind them (the part that needs no GUI).

#include <optional>
#include <string>

#include "core/result.h"
#include "shell/command.h"
#include "shell/pending_slots.h"
#include "shell/window_host.h"

namespace shell {

/// Shows (then logs, then unminimizes) the account window, or builds it; logs its steps.
core::Status open_account_window(WindowHost& host);
/// Shows, unminimizes and focuses the quick-say window, or builds it.
core::Status open_quick_say_window(WindowHost& host);
/// Shows the backup window as it was built, or builds it with the title and size of the
/// effective view of `view`.
core::Status open_backup_window(WindowHost& host, const std::optional<std::string>& view);
/// Shows the result window (no focus, no unminimize), or builds it.
core::Status notify_full_blocking(WindowHost& host);
/// Shows, unminimizes and focuses the comparison window, or builds it.
core::Status open_file_diff_blocking(WindowHost& host);

/// The debug form of an optional text: None, or Some("text") with \ and " escaped by a \.
std::string debug_optional_text(const std::optional<std::string>& value);

/// {"body","title"} as compact JSON; both null for no payload.
std::string toast_payload_json(const std::optional<ToastPayload>& payload);
/// {"file","from","path","to"} as compact JSON; all null for no request.
std::string diff_request_json(const std::optional<DiffRequest>& request);
/// {"path","view"} as compact JSON; each null when absent.
std::string backup_selection_json(const std::optional<std::string>& path,
                                  const std::optional<std::string>& view);

/// The rows of the nine window commands over `slots`. They reach the windows through the
/// context's `windows`; without one, no window exists and a build cannot be queued.
CommandTable window_command_rows(PendingSlots& slots);

}  // namespace shell
