#pragma once
// The image comparison: both versions of an image file as data URLs.

#include <cstddef>
#include <string>

#include "backup/blob_reader.h"
#include "backup/listed_name.h"

namespace backup {

/// Largest image side, in bytes, that is still encoded for the window (12 MiB).
inline constexpr std::size_t kMaxImageBytes = 12582912;

/// The text after the last "." of `file` (all of it without a "."), ASCII capitals lowered.
std::string file_extension(const std::string& file);

/// True for the extensions shown as images: png, jpg, jpeg, gif, bmp, ico, webp, avif.
bool is_image_extension(const std::string& extension);

/// Appends the side's data URL "data:image/{extension};base64,{bytes}" to `out`; nothing for a
/// missing side.
void append_image_data_url(std::string& out, const std::string& extension, const FileBytes& side);

/// The JSON text of the ImagePairView of the listed `file` between two checked revisions
/// ("WORKTREE" allowed on both): `from` read at the committed path, `to` at the work-tree path; or
/// of the OversizeImageNotice when a side is larger than 12 MiB. Never fails.
std::string image_pair_view(const ListedFile& listed, const std::string& file,
                           const std::string& from, const std::string& to);

}  // namespace backup
