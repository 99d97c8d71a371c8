// On Linux the texts name what the Linux build uses: the desktop's keyring, the distribution's
// git package and the process tools, never a Windows program.
#include <gtest/gtest.h>

#include "platform/system_names.h"

namespace {

TEST(SystemNames, LinuxTextsNameTheLinuxServicesAndNoWindowsProgram) {
  EXPECT_EQ(platform::credential_store_name(), "系统密钥环（Secret Service）");
  EXPECT_EQ(platform::git_install_advice(), "请用发行版的软件包安装 git（如 sudo apt install git）后重启本应用。");
  EXPECT_EQ(platform::leftover_sign_in_advice(),
            "结束残留的 codex / node 进程（ss -ltnp 'sport = :1455' 可查出占用端口的进程）");
  EXPECT_EQ(platform::folder_opener_failure_prefix(), "无法打开文件夹：");
  for (const std::string& text : {platform::credential_store_name(), platform::git_install_advice(),
                                  platform::leftover_sign_in_advice(), platform::folder_opener_failure_prefix()}) {
    for (const char* windows_word : {"Windows", "任务管理器", "资源管理器", ".exe"}) {
      EXPECT_EQ(text.find(windows_word), std::string::npos) << text;
    }
  }
}

}  // namespace
