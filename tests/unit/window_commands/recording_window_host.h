#pragma once
// A window host for the window commands' tests: windows are labels in a set, each call is
// recorded as one line, and any step can be made to fail.

#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shell/window_host.h"

namespace testing_support {

class RecordingWindowHost : public shell::WindowHost {
 public:
  std::set<std::string> open;                      ///< labels that exist
  std::map<std::string, std::string> failing;      ///< step name -> its error text
  bool visible_answer = true;            ///< what is_visible answers

  bool exists(const std::string& label) override {
    record("exists " + label);
    return open.count(label) > 0;
  }
  core::Status show(const std::string& label) override { return step("show", label); }
  core::Status unminimize(const std::string& label) override { return step("unminimize", label); }
  core::Status focus(const std::string& label) override { return step("focus", label); }
  core::Status hide(const std::string& label) override { return step("hide", label); }
  core::Result<bool> is_visible(const std::string& label) override {
    auto status = step("is_visible", label);
    if (!status.ok()) return status.failure();
    return visible_answer;
  }
  void emit_to_all(const std::string& event) override { record("emit " + event); }
  core::Status post_build_job(const std::string& label, const std::string& title, double width,
                              double height) override {
    std::ostringstream line;
    line << "build " << label << " " << title << " " << width << "x" << height;
    record(line.str());
    if (auto found = failing.find("build"); found != failing.end()) return core::fail(found->second);
    open.insert(label);
    return core::ok_status();
  }

  /// The recorded calls, without the existence checks.
  std::vector<std::string> steps() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& call : calls_) {
      if (call.rfind("exists ", 0) != 0) out.push_back(call);
    }
    return out;
  }

 private:
  core::Status step(const std::string& name, const std::string& label) {
    record(name + " " + label);
    if (auto found = failing.find(name); found != failing.end()) return core::fail(found->second);
    return core::ok_status();
  }
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace testing_support
