#pragma once
// The auxiliary windows (account, quick-say, result, comparison, backup) as the window commands
// see them: looked up, shown and built by label, always on the event-loop thread.

#include <map>
#include <memory>
#include <string>

#include <QPointer>
#include <QWidget>

#include "shell/aux_window_table.h"
#include "shell/window_host.h"

namespace gui {

class BridgeHost;

class AuxWindows : public shell::WindowHost {
 public:
  /// Builds windows whose pages talk to `host`; create and destroy it on the event-loop thread.
  explicit AuxWindows(BridgeHost& host);
  /// Closes the windows still open, before the bridge host goes.
  ~AuxWindows() override;
  AuxWindows(const AuxWindows&) = delete;
  AuxWindows& operator=(const AuxWindows&) = delete;

  bool exists(const std::string& label) override;
  core::Status show(const std::string& label) override;
  core::Status unminimize(const std::string& label) override;
  core::Status focus(const std::string& label) override;
  core::Status hide(const std::string& label) override;
  core::Result<bool> is_visible(const std::string& label) override;
  void emit_to_all(const std::string& event) override;
  core::Status post_build_job(const std::string& label, const std::string& title, double width,
                              double height) override;

 private:
  // Event-loop thread only.
  QWidget* find(const std::string& label) const;
  core::Status build(const std::string& label, const std::string& title, double width, double height);
  core::Status create_window(const shell::AuxWindowSpec& spec);
  template <class Step>
  core::Status on_window(const std::string& label, Step step);

  BridgeHost& host_;
  std::map<std::string, QPointer<QWidget>> windows_;
  std::shared_ptr<bool> alive_;  // false once destroyed; queued steps then do nothing
};

}  // namespace gui
