// The printed output of "reg query ...\Internet Settings" (the Windows proxy setting).
#include "core/text.h"
#include "fuzz_support.h"
#include "platform/system_proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto setting = platform::parse_reg_proxy_output(fuzz::as_text(data, size));
  if (setting.server) {
    // One token of the decoded output: not empty, valid UTF-8, no white space inside.
    fuzz::expect(!setting.server->empty(), "empty server text");
    fuzz::expect(core::is_valid_utf8(*setting.server), "server text is not UTF-8");
    fuzz::expect(core::split_at_white_space(*setting.server).size() == 1, "server text holds white space");
  }
  return 0;
}
