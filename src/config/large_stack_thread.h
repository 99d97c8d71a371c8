#pragma once
// Runs one piece of work on a thread with a stack of a chosen size and waits for it.

#include <cstddef>
#include <functional>
#include <string>

#include "core/result.h"

namespace config {

/// Runs `work` on a new thread named `name` with a stack of `stack_bytes` and waits for it to
/// end. Fails with "unable to create thread with 8MiB stack"-style text (the size in MiB) when
/// the thread cannot be started; an exception escaping `work` is returned as a failure too.
core::Status run_with_stack(std::size_t stack_bytes, const std::string& name, const std::function<void()>& work);

}  // namespace config
