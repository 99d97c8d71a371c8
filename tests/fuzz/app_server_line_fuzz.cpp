// The Codex app-server's output: each line read on its own, and the reader thread's routing of
// a whole output (replies to waiting requests, answers to the app-server's own requests, kept
// notifications), run over a child that exists only in memory.
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "accounts/app_server.h"
#include "accounts/app_server_protocol.h"
#include "core/json.h"
#include "core/text.h"
#include "fuzz_support.h"
#include "scripted_child.h"

namespace {

using accounts::AppServerLine;
using accounts::AppServerReply;

// The ids of the requests that wait while the reader runs.
constexpr std::uint64_t kPendingIds[] = {0, 1, 2, 3, UINT64_MAX};

bool same_reply(const AppServerReply& a, const AppServerReply& b) {
  if (a.ok() != b.ok()) return false;
  return a.ok() ? a.value() == b.value() : a.error() == b.error();
}

// One outbound line: a compact object on a single line, its line feed last.
core::Json read_outbound_line(const std::string& line) {
  fuzz::expect(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1,
               "an outbound line is not one line");
  // Read without the nesting limit of outside text: a message at the limit goes out one deeper,
  // as the params of a request.
  const core::Json parsed = core::Json::parse(std::string_view(line).substr(0, line.size() - 1), nullptr, false);
  fuzz::expect(parsed.is_object(), "an outbound line is no JSON object");
  fuzz::expect(line == core::to_json_text(parsed) + "\n", "an outbound line is not compact");
  return parsed;
}

void check_line(std::string_view line) {
  const AppServerLine parsed = accounts::parse_app_server_line(line);
  fuzz::expect((parsed.kind == AppServerLine::Kind::Invalid) == !core::is_valid_utf8(line), "UTF-8 test wrong");
  if (parsed.kind != AppServerLine::Kind::Message) {
    fuzz::expect(!parsed.id && !parsed.method, "an id or method on a line that is no message");
    return;
  }
  const core::Json& message = parsed.message;
  fuzz::expect(message.is_object(), "a message that is no object");
  const auto id = message.find("id");
  const bool usable = id != message.end() && (id->is_number_unsigned() ||
                                               (id->is_number_integer() && id->get<std::int64_t>() >= 0));
  fuzz::expect(parsed.id.has_value() == usable && (!usable || *parsed.id == id->get<std::uint64_t>()),
               "usable id read wrongly");
  const auto method = message.find("method");
  const bool text_method = method != message.end() && method->is_string();
  fuzz::expect(parsed.method.has_value() == text_method && (!text_method || *parsed.method == *method),
               "method read wrongly");

  // The reply a waiting request gets from it.
  const AppServerReply reply = accounts::reply_of_message(message);
  const auto error = message.find("error");
  if (error != message.end()) {
    fuzz::expect(!reply.ok() && core::Json::parse(reply.error(), nullptr, false) == *error,
                 "a reply with an error is not failure with its JSON text");
  } else {
    const auto result = message.find("result");
    fuzz::expect(reply.ok() && reply.value() == (result == message.end() ? core::Json(nullptr) : *result),
                 "a reply without an error is not success with its result");
  }

  // What the client writes carries any value on one line and reads back.
  const std::uint64_t out_id = parsed.id.value_or(7);
  const core::Json request = read_outbound_line(accounts::request_line(out_id, parsed.method.value_or("m"), message));
  fuzz::expect(request.at("id") == out_id && request.at("params") == message && request.size() == 3, "request line misread");
  if (parsed.method) {
    const core::Json answer = read_outbound_line(
        accounts::server_request_reply_line(out_id, accounts::server_request_result(*parsed.method)));
    fuzz::expect(answer.size() == 2 && answer.at("id") == out_id && answer.at("result").is_object(), "answer line misread");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output = fuzz::as_text(data, size);
  const std::vector<std::string> lines = fuzz::child_lines(output);
  for (const auto& line : lines) check_line(line);

  // The whole output through the reader, with requests waiting.
  auto child = std::make_shared<fuzz::ScriptedChild>(output);
  auto state = std::make_shared<accounts::AppServerState>();
  state->kept_methods = {"account/login/completed", "late"};
  std::map<std::uint64_t, std::future<AppServerReply>> replies;
  for (const std::uint64_t id : kPendingIds) {
    auto channel = std::make_shared<std::promise<AppServerReply>>();
    replies.emplace(id, channel->get_future());
    state->pending.emplace(id, std::move(channel));
  }
  accounts::app_server_reader(child, state);

  // What the reader promises, line by line up to the first that is not UTF-8: the first
  // message carrying a waiting id replies to it; any other with a usable id and a method is
  // answered by the fixed policy; one with a kept method and no usable id is kept, as long as
  // fewer than the limit are.
  std::map<std::uint64_t, AppServerReply> expected_replies;
  std::vector<std::string> expected_answers;
  std::vector<core::Json> expected_notifications;
  for (const auto& line : lines) {
    const AppServerLine parsed = accounts::parse_app_server_line(line);
    if (parsed.kind == AppServerLine::Kind::Invalid) break;
    if (parsed.kind != AppServerLine::Kind::Message) continue;
    if (parsed.id && replies.count(*parsed.id) && !expected_replies.count(*parsed.id)) {
      expected_replies.emplace(*parsed.id, accounts::reply_of_message(parsed.message));
    } else if (parsed.method && parsed.id) {
      expected_answers.push_back(
          accounts::server_request_reply_line(*parsed.id, accounts::server_request_result(*parsed.method)));
    } else if (parsed.method && (*parsed.method == "account/login/completed" || *parsed.method == "late") &&
               expected_notifications.size() < accounts::kKeptNotificationLimit) {
      expected_notifications.push_back(parsed.message);
    }
  }
  for (auto& [id, reply] : replies) {
    const auto expected = expected_replies.find(id);
    const bool ready = reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    fuzz::expect(ready == (expected != expected_replies.end()), "a waiting request answered wrongly or not at all");
    fuzz::expect(ready != (state->pending.count(id) == 1), "an answered request still pending, or one dropped");
    if (ready) fuzz::expect(same_reply(reply.get(), expected->second), "a request got another reply");
  }
  fuzz::expect(child->written() == expected_answers, "the app-server's requests answered wrongly");
  fuzz::expect(std::vector<core::Json>(state->notifications.begin(), state->notifications.end()) ==
                   expected_notifications,
               "notifications kept wrongly");
  return 0;
}
