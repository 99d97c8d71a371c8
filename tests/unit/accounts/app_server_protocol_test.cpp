/*
 * Checks both directions of a line-based JSON exchange with an app server. Outbound builders are
 * compared byte for byte, while an inbound line is first sorted into Skip, Invalid or Message, and
 * the reply is then read from a message's JSON. Requests that the server itself sends get a result
 * chosen from the method name alone. The tests share no state, so their order does not matter.
 */
#include "accounts/app_server_protocol.h"

#include <gtest/gtest.h>

namespace {

using accounts::AppServerLine;

TEST(AppServerLines, OutboundLinesAreCompactWithSortedKeys) {
  // Keys are sorted at each depth (capabilities before clientInfo) and the line feed belongs to
  // the built line, so a caller adds none.
  EXPECT_EQ(accounts::request_line(1, "initialize", accounts::initialize_params()),
            "{\"id\":1,\"method\":\"initialize\",\"params\":{\"capabilities\":{\"experimentalApi\":false,"
            "\"requestAttestation\":false},\"clientInfo\":{\"name\":\"kelderon\",\"title\":\"Kelderon\","
            "\"version\":\"0.0.1\"}}}\n");
  EXPECT_EQ(accounts::request_line(2, "account/login/cancel", {{"loginId", "登录"}}),
            "{\"id\":2,\"method\":\"account/login/cancel\",\"params\":{\"loginId\":\"登录\"}}\n");
  // A notification carries neither an id nor an empty params member.
  EXPECT_EQ(accounts::initialized_line(), "{\"method\":\"initialized\"}\n");
  EXPECT_EQ(accounts::server_request_reply_line(7, {{"decision", "cancel"}}),
            "{\"id\":7,\"result\":{\"decision\":\"cancel\"}}\n");
}

// An id is usable only as a non-negative integer within 64 bits: 18446744073709551615 is kept,
// while "4", -1 and 1.5 leave it empty, yet the line stays a Message with its method. Text that is
// not one JSON object is skipped; the byte FF, which UTF-8 never contains, makes the line Invalid
// instead.
TEST(AppServerLines, InboundLinesAndUsableIds) {
  struct Case {
    const char* line;
    AppServerLine::Kind kind;
    std::optional<std::uint64_t> id;
    std::optional<std::string> method;
  } cases[] = {
      {"", AppServerLine::Kind::Skip, {}, {}},
      {"   \t ", AppServerLine::Kind::Skip, {}, {}},
      {"not json", AppServerLine::Kind::Skip, {}, {}},
      {"[1,2]", AppServerLine::Kind::Skip, {}, {}},
      {"\"text\"", AppServerLine::Kind::Skip, {}, {}},
      {"{\"id\":1,\"result\":{}} trailing", AppServerLine::Kind::Skip, {}, {}},
      {"\xFF{}", AppServerLine::Kind::Invalid, {}, {}},
      {"  {\"id\":3,\"result\":null}  ", AppServerLine::Kind::Message, 3, {}},
      {"{\"id\":0}", AppServerLine::Kind::Message, 0, {}},
      {"{\"id\":18446744073709551615}", AppServerLine::Kind::Message, 18446744073709551615ULL, {}},
      {"{\"id\":\"4\",\"method\":\"x\"}", AppServerLine::Kind::Message, {}, "x"},
      {"{\"id\":-1,\"method\":\"x\"}", AppServerLine::Kind::Message, {}, "x"},
      {"{\"id\":1.5,\"method\":\"x\"}", AppServerLine::Kind::Message, {}, "x"},
      {"{\"id\":5,\"method\":7}", AppServerLine::Kind::Message, 5, {}},
  };
  for (const auto& c : cases) {
    const AppServerLine parsed = accounts::parse_app_server_line(c.line);
    EXPECT_EQ(parsed.kind, c.kind) << c.line;
    EXPECT_EQ(parsed.id, c.id) << c.line;
    EXPECT_EQ(parsed.method, c.method) << c.line;
  }
}

// The mere presence of "error" decides: it beats a result beside it, and even a null error is a
// failure with the text "null". Without either member the reply succeeds as null.
TEST(AppServerLines, ReplyOfMessage) {
  struct Case {
    const char* message;
    bool ok;
    std::string text;  // result JSON or failure text
  } cases[] = {
      {"{\"id\":1,\"result\":{\"a\":1}}", true, "{\"a\":1}"},
      {"{\"id\":1,\"error\":{\"message\":\"no\"},\"result\":1}", false, "{\"message\":\"no\"}"},
      {"{\"id\":1,\"error\":null}", false, "null"},
      {"{\"id\":1}", true, "null"},
      {"{\"id\":1,\"method\":\"m\",\"result\":2}", true, "2"},
  };
  for (const auto& c : cases) {
    const auto reply = accounts::reply_of_message(core::Json::parse(c.message));
    ASSERT_EQ(reply.ok(), c.ok) << c.message;
    EXPECT_EQ(reply.ok() ? core::to_json_text(reply.value()) : reply.error(), c.text) << c.message;
  }
}

// Approval is recognised by the ending "/requestApproval", so "item/requestApproval/more" falls
// through to {}. The permissions method has that ending too but needs its own shape, so its exact
// name must win over the ending.
TEST(AppServerLines, AnswersToTheServersOwnRequests) {
  struct Case {
    const char* method;
    const char* result;
  } cases[] = {
      {"item/permissions/requestApproval", "{\"permissions\":{},\"scope\":\"turn\"}"},
      {"item/commandExecution/requestApproval", "{\"decision\":\"cancel\"}"},
      {"/requestApproval", "{\"decision\":\"cancel\"}"},
      {"item/requestApproval/more", "{}"},
      {"item/tool/requestUserInput", "{\"answers\":{}}"},
      {"mcpServer/elicitation/request", "{\"_meta\":null,\"action\":\"decline\",\"content\":null}"},
      {"anything/else", "{}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::to_json_text(accounts::server_request_result(c.method)), c.result) << c.method;
  }
}

}  // namespace
