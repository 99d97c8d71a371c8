#pragma once
// The image comparison: both versions of an image file as data URLs.

#include <cstddef>
#include <string>

#include "backup/blob_reader.h"
#include "core/json.h"

namespace backup {

/// Largest image side, in bytes, that is still encoded for the window (12 MiB).
inline constexpr std::size_t kMaxImageBytes = 12582912;

/// The text after the last "." of `file` (all of it without a "."), ASCII capitals lowered.
std::string file_extension(const std::string& file);

/// True for the extensions shown as images: png, jpg, jpeg, gif, bmp, ico, webp, avif.
bool is_image_extension(const std::string& extension);

/// "data:image/{extension};base64,{bytes}", or the empty text for a missing side.
std::string image_data_url(const std::string& extension, const FileBytes& side);

/// The ImagePairView of `file` between two checked revisions ("WORKTREE" allowed on both), or
/// the OversizeImageNotice when a side is larger than 12 MiB. Never fails.
core::Json image_pair_view(const std::string& folder, const std::string& file,
                           const std::string& from, const std::string& to);

}  // namespace backup
