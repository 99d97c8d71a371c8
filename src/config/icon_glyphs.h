#pragma once
// Coverage maps of the two characters drawn on the default window icon.

namespace config {

/// Width and height of each map, in pixels.
inline constexpr int kIconGlyphSize = 100;

/// "鹿": kIconGlyphSize rows of kIconGlyphSize hexadecimal digits (0 empty .. f inked).
extern const char* const kIconGlyphDeer[kIconGlyphSize];
/// "灯", in the same form.
extern const char* const kIconGlyphLamp[kIconGlyphSize];

}  // namespace config
