#pragma once
// Poisons a pending slot the way a failing task does: an exception leaves while the lock is held.

#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/pending_slots.h"

namespace window_commands_test {

template <class T>
void poison(shell::PendingSlot<T>& slot) {
  EXPECT_THROW((void)slot.with_lock([](auto&) { throw std::runtime_error("task failed"); }),
               std::runtime_error);
}

}  // namespace window_commands_test
