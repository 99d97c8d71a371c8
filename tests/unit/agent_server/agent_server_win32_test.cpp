/*
 * Checks that the Windows server command goes through cmd, with the whole command line as one
 * argument after /C and the port text unchanged.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/agent_server.h"

namespace shell {
namespace {

TEST(ServerCommand, CmdRunsTheOneCommandText) {
  ServerSettings settings;
  settings.host_text = "localhost";
  settings.port_text = "+3080";
  const auto [program, args] = server_command(settings);
  EXPECT_EQ(program, "cmd");
  EXPECT_THAT(args, ::testing::ElementsAre(
                        "/C", "node apps/cli/lib/bin.js web --host localhost --port +3080 --no-open"));
}

}  // namespace
}  // namespace shell
