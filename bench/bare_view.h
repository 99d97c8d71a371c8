#pragma once
// The bare programs' web view: a window of its own that prints "loaded" (or "load failed")
// each time its page has finished loading, so that the benchmark knows when to go on.

#include <QWebEngineView>

#include <cstdio>

/// True when the program was given one argument, its URL; otherwise prints the usage.
inline bool given_one_url(int argc, char** argv) {
  if (argc == 2) return true;
  std::fprintf(stderr, "usage: %s URL\n", argv[0]);
  return false;
}

/// A new top-level web view of this size; the caller loads its page and shows it.
inline QWebEngineView* make_bare_view(int width, int height) {
  auto* view = new QWebEngineView();
  QObject::connect(view, &QWebEngineView::loadFinished, [](bool ok) {
    std::printf(ok ? "loaded\n" : "load failed\n");
    std::fflush(stdout);
  });
  view->resize(width, height);
  return view;
}
