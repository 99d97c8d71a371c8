// A child program for the process tests: it does the steps of its command line in order and
// shows what it was given, so a test sees exactly what reached the child.
//
//   pellmar-probe STEP...
//     args          prints its further arguments as one JSON array, and takes no more steps
//     env NAME      prints NAME=value, or NAME unset
//     cat           copies standard input to standard output
//     out TEXT      writes TEXT and a line feed to standard output
//     err TEXT      writes TEXT and a line feed to standard error
//     fill N        writes N bytes "a" to standard output and N bytes "b" to standard error
//     cwd           prints the working folder
//     sleep MS      sends on what it wrote so far, then waits MS milliseconds
//     spawn FILE    starts "pellmar-probe sleep 60000", which keeps this program's standard output
//                   and error open for as long as it runs, and writes its process id to FILE
//     spawn-tied FILE  the same, started to end with this program
//     lock FILE     waits for the lock of the operating system on FILE, holds it until the end
//                   and writes "locked" and a line feed to standard output at once
//     append FILE TEXT  appends TEXT and a line feed to FILE
//     exit N        ends with exit code N (the end of the steps ends with 0)
//
// With PELLMAR_PROBE_RECORD set it takes no steps: it writes its arguments as one JSON array to
// that file and ends, standing in for a program that a test must not start (explorer).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/append_file.h"
#include "core/environment.h"
#include "core/json.h"
#include "core/paths.h"
#include "platform/file_lock.h"
#include "platform/file_write.h"
#include "platform/process.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
  platform::use_binary_standard_streams();
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::unique_ptr<platform::FileLock>> held;
  // Kept until the end: a Windows job of a child tied to this program closes with its handle.
  std::vector<std::unique_ptr<platform::ChildProcess>> held_children;
  if (const auto record = core::environment_value("PELLMAR_PROBE_RECORD")) {
    return platform::replace_file(core::utf8_path(*record), core::to_json_text(core::Json(args))).ok() ? 0 : 1;
  }
  for (std::size_t at = 0; at < args.size(); ++at) {
    const std::string& step = args[at];
    const bool has_value = at + 1 < args.size();
    if (step == "args") {
      core::Json list = core::Json::array();
      for (std::size_t i = at + 1; i < args.size(); ++i) list.push_back(args[i]);
      std::cout << core::to_json_text(list) << "\n";
      return 0;
    } else if (step == "env" && has_value) {
      const std::string& name = args[++at];
      const auto value = core::environment_value(name);
      std::cout << name << (value ? "=" + *value : " unset") << "\n";
    } else if (step == "cat") {
      // Through a text: streaming an empty input buffer would mark the output stream failed.
      std::cout << std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else if (step == "out" && has_value) {
      std::cout << args[++at] << "\n";
    } else if (step == "err" && has_value) {
      std::cout.flush();
      std::cerr << args[++at] << "\n";
    } else if (step == "fill" && has_value) {
      const std::size_t count = std::stoul(args[++at]);
      std::cout << std::string(count, 'a');
      std::cerr << std::string(count, 'b');
    } else if (step == "cwd") {
      std::cout << core::path_text(std::filesystem::current_path()) << "\n";
    } else if (step == "sleep" && has_value) {
      std::cout.flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(args[++at])));
    } else if ((step == "spawn" || step == "spawn-tied") && has_value) {
      platform::ProcessSpec spec;
      spec.program = core::path_text(std::filesystem::absolute(core::utf8_path(argv[0])));
      spec.args = {"sleep", "60000"};
      spec.stdout_mode = spec.stderr_mode = platform::OutputMode::Inherit;
      spec.end_with_program = step == "spawn-tied";
      auto child = platform::spawn_process(spec);
      if (!child.ok()) {
        std::cerr << child.error() << "\n";
        return 125;
      }
      (void)platform::replace_file(core::utf8_path(args[++at]), std::to_string((*child)->pid()));
      held_children.push_back(std::move(child.value()));
    } else if (step == "lock" && has_value) {
      auto lock = platform::FileLock::acquire(core::utf8_path(args[++at]));
      if (!lock.ok()) {
        std::cerr << lock.error() << "\n";
        return 125;
      }
      held.push_back(std::move(lock.value()));
      std::cout << "locked" << std::endl;
    } else if (step == "append" && at + 2 < args.size()) {
      const auto file = core::utf8_path(args[at + 1]);
      if (!core::append_to_file(file, args[at + 2] + "\n")) return 125;
      at += 2;
    } else if (step == "exit" && has_value) {
      std::cout.flush();
      return std::stoi(args[++at]);
    } else {
      std::cerr << "pellmar-probe: unknown step " << step << "\n";
      return 126;
    }
  }
  std::cout.flush();
  return 0;
}
