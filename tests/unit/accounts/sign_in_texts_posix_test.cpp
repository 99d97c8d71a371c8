// The busy-port text of the sign-ins on Linux: no Task Manager, no ".exe".
#include <gtest/gtest.h>

#include "accounts/sign_in.h"

namespace {

TEST(SignInTexts, TheBusyPortTextNamesTheLinuxWayToEndALeftOverHelper) {
  EXPECT_EQ(accounts::oauth_port_busy_text(),
            "OAuth 回调端口被占用：可能有另一个登录流程正在进行或残留。\n"
            "请等它结束（约 1 分钟自动超时），或结束残留的 codex / node 进程（ss -ltnp 'sport = :1455' "
            "可查出占用端口的进程）后重试。");
}

}  // namespace
