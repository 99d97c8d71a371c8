#include "config/large_stack_thread.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(LargeStackThreadTest, FailuresOfTheWorkAndOfTheStartAreValues) {
  const auto thrown = config::run_with_stack(8 * 1024 * 1024, "x", [] { throw std::runtime_error("bad pattern"); });
  ASSERT_FALSE(thrown.ok());
  EXPECT_EQ(thrown.error(), "bad pattern");

  const auto impossible = config::run_with_stack(std::size_t(1) << 62, "x", [] {});
  ASSERT_FALSE(impossible.ok());
  EXPECT_NE(impossible.error().find("unable to create thread with"), std::string::npos);
}

}  // namespace
