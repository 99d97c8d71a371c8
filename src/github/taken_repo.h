#pragma once
// A repository name that GitHub says is taken: whether that repository may take this
// workspace's push, looked at before "origin" is touched.

#include <string>

#include "core/result.h"

namespace github {

/// Success when the repository `full_name` is private (its visibility "private" too, where
/// GitHub's answer names one) and holds no branch (an earlier creation
/// whose link was lost) or only branch tips that the history of `folder` contains (an earlier
/// state of this workspace). Otherwise the failure that names the repository and the reason: it
/// is public or internal, it holds other work, or it could not be read; "仓库名格式不正确" for a
/// name that is no owner/repo. The repository and its branches are
/// read with the token, its branches as a push reaches them (credentials, proxy fallback).
core::Status check_taken_repo(const std::string& folder, const std::string& full_name, const std::string& token);

}  // namespace github
