/*
 * Builds the configuration context and the command dispatcher, then wraps them in callbacks so
 * that callers need neither type. The grant check and the page lookup share one read-only context,
 * while dispatch holds the dispatcher. The callbacks own these objects through shared pointers,
 * which keeps them alive as long as a copy of such a callback exists. A context that cannot be
 * built ends the process before any service is handed out.
 */
#include "gui/gui_services.h"

#include <cstdlib>
#include <iostream>
#include <memory>

#include "config/access_control.h"
#include "config/app_context.h"
#include "config/page_store.h"
#include "app/command_table.h"
#include "shell/dispatcher.h"

namespace gui {

namespace {

QImage icon_image(const config::WindowIcon& icon) {
  // This constructor only wraps the pixel memory, four bytes per pixel with no row padding, so a
  // 32 by 32 icon takes 4096 bytes.
  const QImage image(reinterpret_cast<const uchar*>(icon.rgba.data()), static_cast<int>(icon.width),
               static_cast<int>(icon.height), QImage::Format_RGBA8888);
  return image.copy();  // the pixels stay constant data; the image owns its copy
}

}  // namespace

GuiServices make_gui_services() {
  auto built = config::build_app_context_on_own_thread(config::embedded_pages());
  if (!built.ok()) std::exit(config::report_app_context_failure(std::cerr, built.error()));
  auto context = std::make_shared<const config::AppContext>(std::move(built.value()));
  auto dispatcher = std::make_shared<shell::Dispatcher>(app::build_command_table());

  GuiServices services;
  services.check = [context](const std::string& key, const std::string& window_label,
                             const CallOrigin& origin) -> std::optional<std::string> {
    // A local origin carries no URL into the check; a remote one is passed with its URL.
    const auto page = origin.local ? config::PageOrigin::local_page() : config::PageOrigin::remote(origin.url);
    auto verdict = config::check_call(context->access, key, window_label, page);
    if (verdict.ok()) return std::nullopt;
    return verdict.error();
  };
  services.dispatch = [dispatcher](const std::string& name, std::optional<core::Json> payload,
                                   const shell::CommandContext& command_context, CommandResponder responder) {
    return dispatcher->dispatch(name, std::move(payload), command_context, std::move(responder));
  };
  services.not_found_text = [](const std::string& name) { return shell::command_not_found_text(name); };
  services.find_page = [context](const std::string& path) { return config::serve_page(context->pages, path); };
  services.default_icon = icon_image(context->default_window_icon);
  return services;
}

}  // namespace gui
