#include <gtest/gtest.h>
#include <pthread.h>

#include "config/large_stack_thread.h"

namespace {

TEST(LargeStackThreadTest, RunsOnAThreadWithTheRequestedStackAndName) {
  std::size_t stack = 0;
  char name[32] = {};
  const auto ran = config::run_with_stack(8 * 1024 * 1024, "app-context", [&] {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    pthread_getname_np(pthread_self(), name, sizeof name);
  });
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_GE(stack, 8u * 1024 * 1024);
  EXPECT_STREQ(name, "app-context");
}

}  // namespace
