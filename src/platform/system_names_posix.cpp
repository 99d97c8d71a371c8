/*
 * Supplies the Linux wording as fixed Chinese phrases, with no lookup at run time.
 */
#include "platform/system_names.h"

namespace platform {

std::string credential_store_name() { return "系统密钥环（Secret Service）"; }

std::string folder_opener_failure_prefix() { return "无法打开文件夹："; }

std::string git_install_advice() { return "请用发行版的软件包安装 git（如 sudo apt install git）后重启本应用。"; }

// The phrase ends in a full-width bracket, so it needs no trailing blank.
std::string leftover_sign_in_advice() {
  return "结束残留的 codex / node 进程（ss -ltnp 'sport = :1455' 可查出占用端口的进程）";
}

}  // namespace platform
