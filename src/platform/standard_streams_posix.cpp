#include "platform/standard_streams.h"

namespace platform {

// POSIX streams never translate line ends.
void use_binary_standard_streams() {}

}  // namespace platform
