// On Windows the texts keep the words the users of the Windows program know.
#include <gtest/gtest.h>

#include "platform/system_names.h"

namespace {

TEST(SystemNames, WindowsTextsNameTheWindowsServices) {
  EXPECT_EQ(platform::credential_store_name(), "Windows 凭据管理器");
  EXPECT_EQ(platform::git_install_advice(), "请安装 Git for Windows 并勾选「加入 PATH」后重启本应用。");
  EXPECT_EQ(platform::leftover_sign_in_advice(), "在任务管理器结束残留的 codex.exe / node.exe ");
  EXPECT_EQ(platform::folder_opener_failure_prefix(), "打开资源管理器失败：");
}

}  // namespace
