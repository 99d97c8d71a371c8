// The busy-port text of the sign-ins on Windows, in the words its users know.
#include <gtest/gtest.h>

#include "accounts/sign_in.h"

namespace {

TEST(SignInTexts, TheBusyPortTextNamesTheTaskManager) {
  EXPECT_EQ(accounts::oauth_port_busy_text(),
            "OAuth 回调端口被占用：可能有另一个登录流程正在进行或残留。\n"
            "请等它结束（约 1 分钟自动超时），或在任务管理器结束残留的 codex.exe / node.exe 后重试。");
}

}  // namespace
