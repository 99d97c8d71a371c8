/*
 * Implements the commands that open the auxiliary windows and those through which their pages
 * collect the pending data. An opening command with data fills its slot first, then either shows
 * the existing window and emits an event, or queues a build. The page's take command later empties
 * the slot. That order matters, because the page may ask for its data as soon as the event or the
 * build reaches it. Windows are reached through a WindowHost, with NoWindows filling in when the
 * context has none.
 */
#include "shell/window_commands.h"

#include <utility>

#include "core/json.h"
#include "core/shell_log.h"
#include "shell/aux_window_table.h"

namespace shell {

namespace {

// Stands in for the windows where no application runs: nothing exists, nothing can be queued.
class NoWindows : public WindowHost {
 public:
  // Answering false sends the opening commands down their build path, so the caller gets the error
  // of post_build_job below.
  bool exists(const std::string&) override { return false; }
  core::Status show(const std::string&) override { return core::fail(kNone); }
  core::Status unminimize(const std::string&) override { return core::fail(kNone); }
  core::Status focus(const std::string&) override { return core::fail(kNone); }
  core::Status hide(const std::string&) override { return core::fail(kNone); }
  core::Result<bool> is_visible(const std::string&) override { return core::fail(kNone); }
  void emit_to_all(const std::string&) override {}
  core::Status post_build_job(const std::string&, const std::string&, double, double) override {
    return core::fail("排队主线程失败：no event loop is running");
  }

 private:
  static constexpr char kNone[] = "no window is open";
};

// The fallback holds no state, so one shared instance serves every context without windows.
WindowHost& windows_of(const CommandContext& context) {
  static NoWindows none;
  return context.windows ? *context.windows : none;
}

// Escapes just the backslash and the double quote: a"b becomes "a\"b". Line breaks and other
// control characters pass through, so the result is not a JSON string.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// The outcome of a window step as the account window's log line shows it.
std::string debug_status(const core::Status& status) {
  // A failed step reads like Err("no window is open").
  return status.ok() ? "Ok(())" : "Err(" + quoted(status.error()) + ")";
}

// Show, unminimize and focus an existing window; each step's failure is ignored.
void bring_back(WindowHost& host, const std::string& label) {
  (void)host.show(label);
  (void)host.unminimize(label);
  (void)host.focus(label);
}

// Precondition: `label` has a row in the auxiliary window table, because the lookup result is
// dereferenced directly.
core::Status build_from_table(WindowHost& host, const char* label) {
  const AuxWindowSpec& spec = *find_aux_window_spec(label);
  return host.post_build_job(spec.label, spec.title, spec.width, spec.height);
}

core::Json text_or_null(const std::optional<std::string>& value) {
  // Both branches name core::Json because the conditional operator needs a common type.
  return value ? core::Json(*value) : core::Json(nullptr);
}

}  // namespace

// For an existing window the steps are written out instead of calling bring_back, since their
// outcomes go into the log line. Their failures are logged but not returned: the result is then a
// success, and an error can come only from queuing the build.
core::Status open_account_window(WindowHost& host) {
  core::append_log_line("open_account_window: 进入");
  const std::string label = kAccountLabel;
  if (!host.exists(label)) return build_from_table(host, kAccountLabel);
  const auto shown = host.show(label);
  const auto focused = host.focus(label);
  const auto visible = host.is_visible(label);
  // A visibility query that fails is logged as false.
  const bool is_visible = visible.ok() && visible.value();
  core::append_log_line("open_account_window: 已存在 show=" + debug_status(shown) + " focus=" +
                        debug_status(focused) + " is_visible=" + (is_visible ? "true" : "false"));
  (void)host.unminimize(label);
  return core::ok_status();
}

core::Status open_quick_say_window(WindowHost& host) {
  core::append_log_line("open_quick_say_window: 进入");
  if (!host.exists(kQuickSayLabel)) return build_from_table(host, kQuickSayLabel);
  bring_back(host, kQuickSayLabel);
  return core::ok_status();
}

core::Status open_backup_window(WindowHost& host, const std::optional<std::string>& view) {
  const std::string effective = effective_backup_view(view);
  core::append_log_line("open_backup_window: 进入 view=" + effective);
  if (!host.exists(kBackupLabel)) {
    // The view shapes the title and size only here, at build time; an existing window keeps the
    // ones it has.
    const AuxWindowSpec spec = backup_window_spec(effective);
    return host.post_build_job(spec.label, spec.title, spec.width, spec.height);
  }
  bring_back(host, kBackupLabel);
  return core::ok_status();
}

core::Status notify_full_blocking(WindowHost& host) {
  // Showing without focus leaves the keyboard with the window the user is working in.
  if (!host.exists(kToastLabel)) return build_from_table(host, kToastLabel);
  (void)host.show(kToastLabel);
  return core::ok_status();
}

core::Status open_file_diff_blocking(WindowHost& host) {
  if (!host.exists(kDiffLabel)) return build_from_table(host, kDiffLabel);
  bring_back(host, kDiffLabel);
  return core::ok_status();
}

std::string debug_optional_text(const std::optional<std::string>& value) {
  // An empty text gives Some(""), which stays distinct from None in the log.
  return value ? "Some(" + quoted(*value) + ")" : "None";
}

std::string toast_payload_json(const std::optional<ToastPayload>& payload) {
  // The keys are present even without a payload, so the page can read the same fields in both
  // cases.
  core::Json json = {{"title", nullptr}, {"body", nullptr}};
  if (payload) json = {{"title", payload->title}, {"body", payload->body}};
  return core::to_json_text(json);
}

std::string diff_request_json(const std::optional<DiffRequest>& request) {
  core::Json json = {{"path", nullptr}, {"file", nullptr}, {"from", nullptr}, {"to", nullptr}};
  if (request) {
    json = {{"path", request->path}, {"file", request->file}, {"from", request->from}, {"to", request->to}};
    // Present only for a rename; otherwise the key is left out, not set to null like the others.
    if (request->old_file) json["oldFile"] = *request->old_file;
  }
  return core::to_json_text(json);
}

std::string backup_selection_json(const std::optional<std::string>& path,
                                  const std::optional<std::string>& view) {
  return core::to_json_text(core::Json{{"path", text_or_null(path)}, {"view", text_or_null(view)}});
}

// The handlers capture `slots` by reference, so it must outlive the returned table and its copies.
CommandTable window_command_rows(PendingSlots& slots) {
  CommandTable rows;

  // Both arguments are read before the slot is touched, so a bad call leaves an earlier payload in
  // place. A second notification that arrives before the page takes the first replaces it.
  rows.push_back({"notify_full", [&slots](const CommandArgs& args, const CommandContext& context) {
    auto title = args.text("title");
    if (!title.ok()) return CommandReply::error(title.error());
    auto body = args.text("body");
    if (!body.ok()) return CommandReply::error(body.error());
    WindowHost& host = windows_of(context);
    slots.toast_slot.replace(ToastPayload{title.value(), body.value()});
    if (host.exists(kToastLabel)) {
      (void)host.show(kToastLabel);
      // Tells the page that is already loaded to fetch the new payload; the build path below emits
      // no event.
      host.emit_to_all("toast://load");
      return CommandReply::nothing();
    }
    return CommandReply::from(notify_full_blocking(host));
  }});

  rows.push_back({"toast_take_payload", [&slots](const CommandArgs&, const CommandContext&) {
    // Taking empties the slot, so a second call without a new notification returns null for both
    // fields.
    auto taken = slots.toast_slot.take();
    if (!taken.ok()) return CommandReply::error(taken.error());
    return CommandReply::make_text(toast_payload_json(taken.value()));
  }});

  rows.push_back({"toast_close", [](const CommandArgs&, const CommandContext& context) {
    WindowHost& host = windows_of(context);
    // The window is hidden, not destroyed, so the next notify_full can find it and show it again.
    if (host.exists(kToastLabel)) (void)host.hide(kToastLabel);
    return CommandReply::nothing();
  }});

  rows.push_back({"open_file_diff", [&slots](const CommandArgs& args, const CommandContext& context) {
    DiffRequest request;
    // Pairs each argument name with the field it fills. The first unreadable one ends the command
    // before the slot or a window is touched.
    for (auto [key, field] : {std::pair{"path", &request.path}, std::pair{"file", &request.file},
                              std::pair{"from", &request.from}, std::pair{"to", &request.to}}) {
      auto value = args.text(key);
      if (!value.ok()) return CommandReply::error(value.error());
      *field = std::move(value).value();
    }
    auto old_file = args.optional_text("oldFile");
    if (!old_file.ok()) return CommandReply::error(old_file.error());
    request.old_file = std::move(old_file).value();
    // Has to come before the replace below, which moves `request` away.
    core::append_log_line("open_file_diff: " + request.file + " " + request.from + ".." + request.to);
    WindowHost& host = windows_of(context);
    slots.diff_slot.replace(std::move(request));
    if (host.exists(kDiffLabel)) {
      bring_back(host, kDiffLabel);
      host.emit_to_all("diff://load");
      return CommandReply::nothing();
    }
    return CommandReply::from(open_file_diff_blocking(host));
  }});

  // Despite its name, this takes from the slot that open_file_diff fills, not from the backup
  // slots.
  rows.push_back({"backup_take_diff_payload", [&slots](const CommandArgs&, const CommandContext&) {
    auto taken = slots.diff_slot.take();
    if (!taken.ok()) return CommandReply::error(taken.error());
    return CommandReply::make_text(diff_request_json(taken.value()));
  }});

  rows.push_back({"open_backup", [&slots](const CommandArgs& args, const CommandContext& context) {
    auto path_read = args.optional_text("path");
    if (!path_read.ok()) return CommandReply::error(path_read.error());
    auto view = args.optional_text("view");
    if (!view.ok()) return CommandReply::error(view.error());
    const std::optional<std::string>& path = path_read.value();
    const std::string effective = effective_backup_view(view.value());
    core::append_log_line("command open_backup: path=" + debug_optional_text(path) +
                          " view=" + debug_optional_text(effective));
    WindowHost& host = windows_of(context);
    // Without a path the slot is left alone: if one open leaves path P and a second gives only a
    // view before the page takes them, the page gets P with the second view.
    if (path) slots.backup_path_slot.replace(*path);
    slots.backup_view_slot.replace(effective);
    if (host.exists(kBackupLabel)) {
      bring_back(host, kBackupLabel);
      host.emit_to_all("backup://select");
      return CommandReply::nothing();
    }
    // The build takes the view as the slot holds it now: a newer open may have replaced it.
    return CommandReply::from(open_backup_window(host, slots.backup_view_slot.peek()));
  }});

  // Either half can be null: an open without a path, with none left over, gives a null path beside
  // its view.
  rows.push_back({"backup_take_selection", [&slots](const CommandArgs&, const CommandContext&) {
    auto path = slots.backup_path_slot.take();
    if (!path.ok()) return CommandReply::error(path.error());
    auto view = slots.backup_view_slot.take();
    if (!view.ok()) return CommandReply::error(view.error());
    return CommandReply::make_text(backup_selection_json(path.value(), view.value()));
  }});

  rows.push_back({"open_account", [](const CommandArgs&, const CommandContext& context) {
    core::append_log_line("command open_account: 调用");
    // Carries no pending data, so no slot is filled and no event follows; the reply is just the
    // outcome of the open, as for open_quick_say below.
    return CommandReply::from(open_account_window(windows_of(context)));
  }});

  rows.push_back({"open_quick_say", [](const CommandArgs&, const CommandContext& context) {
    return CommandReply::from(open_quick_say_window(windows_of(context)));
  }});

  return rows;
}

}  // namespace shell
