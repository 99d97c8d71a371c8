#pragma once
// The packaging icons: files made from the picture the program draws for its windows and tray.

#include <string>
#include <string_view>

#include "config/window_icon.h"
#include "core/result.h"

namespace icons {

/// The bytes of the packaging icon file `name` drawn from `icon` (a square picture of 256 x 256):
/// "32x32.png" and "128x128.png" shrunk to their size, "128x128@2x.png" and "icon.png" at full
/// size, "icon.ico" with PNG pictures of 16, 24, 32, 48, 64 and 256 pixels. Fails for any other
/// name or for a picture of another size.
core::Result<std::string> make_bundle_icon(const config::WindowIcon& icon, std::string_view name);

}  // namespace icons
