/*
 * Registers the page scheme and answers its requests from the page lookup in the services, which
 * must outlive the handler because it keeps only a reference.
 */
#include "gui/page_scheme.h"

#include <QBuffer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace gui {

void register_page_scheme() {
  QWebEngineUrlScheme scheme(kPageScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                  QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

PageSchemeHandler::PageSchemeHandler(const GuiServices& services, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), services_(services) {}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  // Path and query stay percent-encoded for the lookup: "/a%20b?x=1" is passed on in just that
  // form.
  QString path = url.path(QUrl::FullyEncoded);
  if (url.hasQuery()) path += "?" + url.query(QUrl::FullyEncoded);
  const auto page = services_.find_page(path.toStdString());
  if (!page) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The job is the buffer's parent, so the data stays readable while the reply is sent and goes
  // with the job.
  auto* buffer = new QBuffer(job);
  buffer->setData(QByteArray(page->data(), static_cast<qsizetype>(page->size())));
  job->reply("text/html", buffer);
}

}  // namespace gui
