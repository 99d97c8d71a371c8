/*
 * Runs ImageMagick's command-line tools as child processes and turns their captured output into
 * picture sizes or pixel bytes. Both readers go through one helper, which records a test failure
 * when a tool cannot start or exits with an error. Encoded bytes reach the tools as files in a
 * temporary folder.
 */
#include "image_reader_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "platform/process.h"
#include "support/test_support.h"

namespace icon_test {
namespace {

// Failures do not stop the test: the caller gets an empty string, or whatever was printed before a
// nonzero exit.
std::string run(const std::string& program, const std::vector<std::string>& args) {
  platform::ProcessSpec spec;
  spec.program = program;
  spec.args = args;
  spec.stdout_mode = spec.stderr_mode = platform::OutputMode::Capture;
  auto done = platform::run_process(spec);
  if (!done.ok()) {
    ADD_FAILURE() << program << " did not start: " << done.error();
    return {};
  }
  EXPECT_EQ(done->exit_code, 0) << program << ": " << done->stderr_bytes;
  return done->stdout_bytes;
}

}  // namespace

std::vector<std::string> picture_sizes(const std::filesystem::path& file) {
  std::istringstream lines(run("identify", {"-format", "%wx%h\n", file.string()}));
  std::vector<std::string> sizes;
  for (std::string line; std::getline(lines, line);) sizes.push_back(line);
  return sizes;
}

std::vector<std::uint8_t> decoded_rgba(const std::filesystem::path& file, int index) {
  // The bracketed index picks one picture, and `RGBA:-` sends headerless bytes to standard output.
  const std::string bytes =
      run("convert", {file.string() + "[" + std::to_string(index) + "]", "-depth", "8", "RGBA:-"});
  return {bytes.begin(), bytes.end()};
}

std::filesystem::path write_temp_file(const std::string& name, const std::string& bytes) {
  // One folder per test process, removed when it ends.
  static const auto folder = std::make_unique<test_support::TempDir>();
  const auto file = folder->path() / name;
  test_support::write_file(file, bytes);
  return file;
}

}  // namespace icon_test
