// Outside input that never ends or never stops coming holds bounded memory: the peak resident
// size of this process (VmHWM of /proc/self/status) is read around one flood each. Each test
// runs in a process of its own; the peak is reset before the flood where the system allows it.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <string>

#include "accounts/app_server.h"
#include "accounts/kel_http.h"
#include "accounts/patch_file_check.h"
#include "accounts/patch_file_edits.h"
#include "integration/accounts/accounts_support.h"
#include "platform/buffered_stream.h"
#include "support/test_support.h"

namespace {

using std::chrono::milliseconds;

constexpr std::size_t kMiB = 1024 * 1024;

// Freed memory that a sanitizer holds back counts as resident: the peak says nothing there.
using test_support::kSanitized;

// The peak resident size so far, in bytes.
std::size_t peak_resident() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  ADD_FAILURE() << "no VmHWM in /proc/self/status";
  return 0;
}

// Starts the peak afresh at the present resident size, and answers that peak.
std::size_t reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return peak_resident();
}

TEST(PeakMemory, ACodexAppServerFloodingNotificationsWhileACallWaits) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's quarantine makes the peak meaningless";
  // 400,000 notifications that no operation takes (each some hundred bytes as a value), then
  // as many of the one kind that is kept, all while the next request waits for its reply.
  const core::Json steps = {
      {{"raw", R"({"method":"note/flood","params":{"seq":1,"pad":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"}})"},
       {"times", 400'000}},
      {{"raw", R"({"method":"note/kept","params":{"seq":1,"pad":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"}})"},
       {"times", 400'000}},
  };
  accounts_test::CodexInstall install(core::Json{{"methods",
                                        {{"t/go", {{"reply", {{"result", true}}}, {"then", steps}}},
                                         {"t/wait", {{"reply", {{"result", "after the flood"}}}}}}}});
  auto setup = install.setup().server;
  setup.kept_notifications = {"note/kept"};
  auto server = accounts::AppServer::spawn(setup);
  ASSERT_TRUE(server.ok()) << server.error();

  const std::size_t before = reset_peak();
  ASSERT_TRUE((*server)->request("t/go", core::Json::object(), milliseconds(10'000)).ok());
  const auto waited = (*server)->request("t/wait", core::Json::object(), milliseconds(120'000));
  ASSERT_TRUE(waited.ok()) << waited.error();
  EXPECT_EQ(*waited, "after the flood");
  const std::size_t grown = peak_resident() - before;
  EXPECT_LT(grown, 32 * kMiB) << "the peak grew by " << grown / kMiB << " MiB";
}

TEST(PeakMemory, ACodexAppServerWritingOneLineWithoutEndWhileACallWaits) {
  // The line starts in place of the reply and goes on until the child is ended.
  accounts_test::CodexInstall install(core::Json{
      {"methods", {{"t/wait", {{"reply", nullptr}, {"then", {{{"endless", std::string(64, 'x')}}}}}}}}});
  auto server = accounts::AppServer::spawn(install.setup().server);
  ASSERT_TRUE(server.ok()) << server.error();

  const std::size_t before = reset_peak();
  const auto waited = (*server)->request("t/wait", core::Json::object(), milliseconds(60'000));
  const std::size_t grown = peak_resident() - before;
  ASSERT_FALSE(waited.ok());
  EXPECT_EQ(waited.error(), "t/wait 失败：app-server 输出的一行超过 16 MiB");
  // The output is read no further: a later call fails at once with the same text.
  const auto later = (*server)->request("account/read", core::Json::object(), milliseconds(60'000));
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error(), "account/read 失败：app-server 输出的一行超过 16 MiB");
  if (kSanitized) GTEST_SKIP() << "a sanitizer's quarantine makes the peak meaningless";
  // The line held up to the limit, and a buffer's growth on the way.
  EXPECT_LT(grown, 3 * platform::kLineLimit) << "the peak grew by " << grown / kMiB << " MiB";
}

TEST(PeakMemory, AnAgentServerAnsweringFarMoreThanTheLimit) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's quarantine makes the peak meaningless";
  // 256 MiB of body, sent in blocks until the client has gone.
  accounts_test::LocalServer server([](int socket) {
    accounts_test::read_request(socket);
    accounts_test::send_all(socket, "HTTP/1.1 200 OK\r\n\r\n");
    const std::string block(64 * 1024, 'a');
    for (std::size_t sent = 0; sent < 256 * kMiB; sent += block.size()) {
      if (::send(socket, block.data(), block.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(block.size())) return;
    }
  });

  const std::size_t before = reset_peak();
  const auto answer = accounts::kel_http_get(server.port(), "/xiaoai-notify/login/status");
  const std::size_t grown = peak_resident() - before;
  ASSERT_FALSE(answer.ok()) << "an answer of " << answer->size() / kMiB << " MiB was read whole";
  EXPECT_EQ(answer.error(), "读取响应失败：响应超过 16 MiB");
  // The answer held up to the limit, and a buffer's growth on the way.
  EXPECT_LT(grown, 3 * accounts::kKelAnswerLimit) << "the peak grew by " << grown / kMiB << " MiB";
}

// The check of a profile edit reads both texts whole: for a profile just under the size that
// is edited at all, written to give the most nodes, it stays within a few tens of MiB.
TEST(PeakMemory, TheCheckOfAProfileEditJustUnderTheLimit) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's quarantine makes the peak meaningless";
  // The most nodes a byte: small mappings in a flow list, and a block list of one letter each;
  // room left for the entry that the edit adds, as what it writes keeps within the limit too.
  const std::string shapes[][2] = {{"x: [", "{a: b},"}, {"x:\n", "- a\n"}};
  for (const auto& [head, item] : shapes) {
    std::string profile = head;
    while (profile.size() + item.size() + 512 < accounts::kPatchFileLimit) profile += item;
    profile += head == std::string("x: [") ? "{}]\nplugins: []\n" : "\n";
    const auto written = accounts::write_turn_end_mode(profile, "full");
    ASSERT_TRUE(written.ok()) << written.error();
    const std::string& edited = *written;
    const std::size_t before = reset_peak();
    const auto check = accounts::check_speaker_edit(profile, edited, {{"turnEndMode", "full"}});
    const std::size_t grown = peak_resident() - before;
    EXPECT_TRUE(check.ok()) << head << check.error();
    EXPECT_LT(grown, 48 * kMiB) << head << ": the peak grew by " << grown / kMiB << " MiB";
  }
}

}  // namespace
