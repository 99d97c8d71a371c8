#pragma once
// The application's own page scheme: serves the embedded pages under the local origin.

#include <QWebEngineUrlSchemeHandler>

#include "gui/gui_services.h"

namespace gui {

/// The scheme name; pages under it count as Local for the grant check.
inline constexpr char kPageScheme[] = "pellmar";
/// The local origin, for building page addresses.
inline constexpr char kLocalOrigin[] = "pellmar://localhost";

/// Registers the scheme with the web engine; must run before the application object exists.
void register_page_scheme();

/// Answers every request of the scheme from the embedded page table as an HTML document.
class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  PageSchemeHandler(const GuiServices& services, QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  const GuiServices& services_;
};

}  // namespace gui
