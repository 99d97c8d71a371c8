#pragma once
// The command `xiaoai_import_token`: a user id and pass token from a browser sign-in written
// into the speaker sign-in file, which the agent server reads when it signs the speaker in.

#include <optional>
#include <string>

#include "shell/command.h"

namespace accounts {

/// ".xiaoai-token.json" in the folder ".kel" of the user profile; none when the profile
/// variable is unset or not text. KEL_HOME plays no part.
std::optional<std::string> xiaoai_token_path();

/// Command `xiaoai_import_token` {userId, passToken}: writes the merged file (readable by the
/// user alone) and answers "已导入 userId={userId} 的 passToken，请点「登录小爱」完成登录".
shell::CommandReply xiaoai_import_token_command(const shell::CommandArgs& args, const shell::CommandContext& context);

}  // namespace accounts
