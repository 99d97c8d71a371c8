#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "shell/pending_slots.h"
#include "unit/window_commands/poisoned_slot.h"

namespace {

using shell::kPoisonedLockText;
using shell::PendingSlot;
using window_commands_test::poison;

TEST(PendingSlot, TakeHandsTheValueOutOnceAndAWriteReplacesIt) {
  PendingSlot<std::string> slot;
  EXPECT_EQ(slot.take().value(), std::nullopt);
  EXPECT_TRUE(slot.replace("first"));
  EXPECT_TRUE(slot.replace("second"));
  EXPECT_EQ(slot.peek(), "second");  // reading leaves it in place
  EXPECT_EQ(slot.take().value(), "second");
  EXPECT_EQ(slot.take().value(), std::nullopt);
}

TEST(PendingSlot, AHolderThatThrowsPoisonsTheSlotForGood) {
  PendingSlot<std::string> slot;
  ASSERT_TRUE(slot.replace("kept"));
  poison(slot);

  auto taken = slot.take();
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error(), "poisoned lock: another task failed inside");
  EXPECT_FALSE(slot.replace("skipped"));  // writers skip without a word
  EXPECT_EQ(slot.peek(), std::nullopt);   // a poisoned slot reads as empty
  EXPECT_EQ(slot.take().error(), kPoisonedLockText);
}

TEST(PendingSlot, ASlotIsPoisonedAloneAndAHolderThatReturnsDoesNotPoison) {
  shell::PendingSlots slots;
  ASSERT_TRUE(slots.backup_path_slot.with_lock([](auto& content) { content = "/w"; }).ok());
  poison(slots.backup_view_slot);
  EXPECT_EQ(slots.backup_path_slot.take().value(), "/w");
  EXPECT_TRUE(slots.toast_slot.replace({"t", "b"}));
  EXPECT_FALSE(slots.backup_view_slot.take().ok());
}

}  // namespace
