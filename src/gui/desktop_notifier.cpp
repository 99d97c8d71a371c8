/*
 * Builds one Notify method call for the session bus and sends it without waiting for the reply.
 */
#include "gui/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>

namespace gui {

void show_desktop_notification(const QString& title, const QString& body) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  // The desktop entry lets the service show the program's own name and icon.
  const QVariantMap hints{{QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName()}};
  // The explicit integer types matter because D-Bus matches the argument signature: 0 replaces no
  // earlier notification, the empty string names no icon, and -1 leaves the timeout to the
  // service.
  call << QStringLiteral("鹿灯 Pellmar") << quint32(0) << QString() << title << body << QStringList() << hints
       << qint32(-1);
  QDBusConnection::sessionBus().asyncCall(call);
}

}  // namespace gui
