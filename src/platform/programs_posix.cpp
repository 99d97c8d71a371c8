/*
 * Gives curl's bare name, so finding it is left to the search path.
 */
#include "platform/programs.h"

namespace platform {

std::string curl_program() { return "curl"; }

}  // namespace platform
