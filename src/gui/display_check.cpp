#include "gui/display_check.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>

namespace gui {
namespace {

struct HeldMessage {
  QtMsgType type;
  QString text;
};

// The guard's state; Qt's handler is a plain function, and one guard lives at a time.
QtMessageHandler previous_handler = nullptr;
std::vector<HeldMessage>* held_messages = nullptr;
std::function<void()>* exit_hook = nullptr;

void hold_or_end(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtFatalMsg) {
    if (exit_hook && *exit_hook) (*exit_hook)();
    std::fprintf(stderr, "%s\n", kNoDisplayText);
    std::fflush(nullptr);
    std::_Exit(1);
  }
  if (held_messages) held_messages->push_back({type, text});
}

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool display_named_in_environment() {
  return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

DisplayStartGuard::DisplayStartGuard(std::function<void()> before_exit) {
  held_messages = new std::vector<HeldMessage>;
  exit_hook = new std::function<void()>(std::move(before_exit));
  previous_handler = qInstallMessageHandler(hold_or_end);
}

DisplayStartGuard::~DisplayStartGuard() {
  qInstallMessageHandler(previous_handler);
  std::vector<HeldMessage>* held = std::exchange(held_messages, nullptr);
  delete std::exchange(exit_hook, nullptr);
  // The messages of a start that went well go out as they would have.
  const QMessageLogContext context;
  for (const HeldMessage& message : *held) qt_message_output(message.type, context, message.text);
  delete held;
}

}  // namespace gui
