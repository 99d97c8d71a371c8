#include "gui/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

namespace gui {

void show_desktop_notification(const QString& title, const QString& body) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  call << QStringLiteral("鹿灯 Pellmar") << quint32(0) << QString() << title << body << QStringList()
       << QVariantMap() << qint32(-1);
  QDBusConnection::sessionBus().asyncCall(call);
}

}  // namespace gui
