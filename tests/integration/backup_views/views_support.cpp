#include "views_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "core/text.h"
#include "platform/process.h"

namespace views_test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "pellmar-views-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code error;
  fs::remove_all(path_, error);
}

void isolate_environment(const TempDir& home) {
  fs::create_directories(home.path() / "kel");
  setenv("HOME", home.str().c_str(), 1);
  setenv("KEL_HOME", (home.path() / "kel").string().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() / "config").string().c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  setenv("GIT_AUTHOR_NAME", "Tester", 1);
  setenv("GIT_AUTHOR_EMAIL", "tester@example.invalid", 1);
  setenv("GIT_COMMITTER_NAME", "Tester", 1);
  setenv("GIT_COMMITTER_EMAIL", "tester@example.invalid", 1);
}

std::string git(const fs::path& folder, const std::vector<std::string>& args) {
  return git_with_input(folder, args, {});
}

std::string git_with_input(const fs::path& folder, const std::vector<std::string>& args,
                           const std::string& input) {
  platform::ProcessSpec spec;
  spec.program = "git";
  spec.args = args;
  spec.working_dir = folder.string();
  spec.stdin_mode = platform::InputMode::Text;
  spec.stdin_text = input;
  const auto run = platform::run_process(spec);
  if (!run.ok()) {
    ADD_FAILURE() << "git did not start: " << run.error();
    return {};
  }
  if (!run.value().success()) {
    std::string line;
    for (const auto& arg : args) line += " " + arg;
    ADD_FAILURE() << "git" << line << " failed: " << run.value().stderr_bytes;
  }
  return run.value().stdout_bytes;
}

void write_file(const fs::path& file, const std::string& bytes) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << file;
}

void init_repo(const fs::path& folder) {
  fs::create_directories(folder);
  git(folder, {"init", "-q", "-b", "main"});
}

std::string commit_all(const fs::path& folder, const std::string& message) {
  git(folder, {"add", "-A"});
  git(folder, {"commit", "-q", "--allow-empty", "-m", message});
  return std::string(core::trim(git(folder, {"rev-parse", "HEAD"})));
}

Reply invoke(const std::string& command, const core::Json& args) {
  platform::ProcessSpec spec;
  spec.program = PELLMAR_INVOKE_BIN;
  spec.args = {command, core::to_json_text(args)};
  const auto run = platform::run_process(spec);
  if (!run.ok()) {
    ADD_FAILURE() << "driver did not start: " << run.error();
    return {};
  }
  Reply reply;
  reply.ok = run.value().success();
  if (reply.ok) {
    const auto value = core::Json::parse(run.value().stdout_bytes);
    if (!value.is_string()) ADD_FAILURE() << command << " replied " << run.value().stdout_bytes;
    reply.text = value.is_string() ? value.get<std::string>() : std::string{};
  } else {
    reply.text = run.value().stderr_bytes;
    if (core::ends_with(reply.text, "\n")) reply.text.pop_back();
  }
  return reply;
}

std::string numbered_lines(std::size_t count, const std::string& prefix) {
  std::string text;
  for (std::size_t i = 1; i <= count; ++i) text += prefix + std::to_string(i) + "\n";
  return text;
}

}  // namespace views_test
