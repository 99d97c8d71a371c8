#include <windows.h>

#include <gtest/gtest.h>

#include "config/large_stack_thread.h"

namespace {

TEST(LargeStackThreadTest, RunsOnAThreadWithAnEightMebibyteStack) {
  ULONG_PTR low = 0, high = 0;
  DWORD thread = 0;
  const auto ran = config::run_with_stack(8 * 1024 * 1024, "app-context", [&] {
    ::GetCurrentThreadStackLimits(&low, &high);
    thread = ::GetCurrentThreadId();
  });
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_NE(thread, ::GetCurrentThreadId());
  EXPECT_GE(high - low, 8u * 1024 * 1024);
}

}  // namespace
