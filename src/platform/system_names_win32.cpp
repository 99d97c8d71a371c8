#include "platform/system_names.h"

namespace platform {

std::string credential_store_name() { return "Windows 凭据管理器"; }

std::string folder_opener_failure_prefix() { return "打开资源管理器失败："; }

std::string git_install_advice() { return "请安装 Git for Windows 并勾选「加入 PATH」后重启本应用。"; }

// The blank keeps the Latin file name apart from the sentence that goes on after it.
std::string leftover_sign_in_advice() { return "在任务管理器结束残留的 codex.exe / node.exe "; }

}  // namespace platform
