/*
 * Owns the process's single PendingSlots, built on the first call.
 */
#include "shell/pending_slots.h"

namespace shell {

PendingSlots& process_pending_slots() {
  static PendingSlots slots;
  return slots;
}

}  // namespace shell
