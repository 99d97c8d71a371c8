#pragma once
// The former names of the shared temporary folder and scoped environment variable helpers, for
// the tests that still use them.

#include "support/test_support.h"

namespace testing_support {

using TempFolder = test_support::TempDir;
using test_support::ScopedEnv;

}  // namespace testing_support
