#pragma once
// What the desktop application takes from the layers below it, in one record: the grant check,
// the command dispatcher, the embedded pages and the default icon.

#include <functional>
#include <optional>
#include <string>

#include <QImage>

#include "core/json.h"
#include "shell/command.h"

namespace gui {

/// Where a bridge call comes from: a page of the application's own page scheme, or a remote URL.
struct CallOrigin {
  bool local = false;
  std::string url;  ///< the page's full URL (remote pages)
};

/// Replies exactly once to a dispatched command; may be called from any thread.
using CommandResponder = std::function<void(shell::CommandReply)>;

struct GuiServices {
  /// None when the window and origin may call `key` (a command or a "plugin:" service
  /// operation); else the refusal text "Command {key} not allowed by ACL".
  std::function<std::optional<std::string>(const std::string& key, const std::string& window_label,
                                           const CallOrigin& origin)>
      check;
  /// Starts the command and returns true, or returns false for a name it does not know.
  std::function<bool(const std::string& name, std::optional<core::Json> payload,
                     const shell::CommandContext& context, CommandResponder responder)>
      dispatch;
  /// The text for a name that the dispatcher does not know.
  std::function<std::string(const std::string& name)> not_found_text;
  /// The page for a path (with query) under the local origin, decoded; none when missing.
  std::function<std::optional<std::string>(const std::string& path)> find_page;
  /// The default window and tray icon.
  QImage default_icon;
};

/// The services bound to the compiled-in configuration and the command table. Built once;
/// the context is computed on its own thread first.
GuiServices make_gui_services();

}  // namespace gui
