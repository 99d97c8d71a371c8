/*
 * Translates between protocol lines and values and keeps no state of its own. An inbound line is
 * first sorted by kind and its id and method are lifted out; the reader then treats it as a reply,
 * a request to answer or a notification. Outbound messages are JSON texts with a line feed, which
 * marks their end for the other side.
 */
#include "accounts/app_server_protocol.h"

#include "core/text.h"

namespace accounts {
namespace {

// An id of 7 is accepted; -1, 1.5 and "7" give none. A message with such an id is then handled as
// if it had no id, so with a method it counts as a notification.
std::optional<std::uint64_t> usable_id(const core::Json& message) {
  const auto found = message.find("id");
  if (found == message.end()) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  // Accepts a non-negative number that is stored as a signed integer, which the unsigned test
  // passes over.
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  }
  return std::nullopt;
}

}  // namespace

AppServerLine parse_app_server_line(std::string_view line) {
  AppServerLine parsed;
  // This test precedes the parsing because the outcomes differ: bad encoding stops the reader,
  // while bad JSON only skips the line.
  if (!core::is_valid_utf8(line)) {
    parsed.kind = AppServerLine::Kind::Invalid;
    return parsed;
  }
  const std::string_view trimmed = core::trim(line);
  if (trimmed.empty()) return parsed;
  auto read = core::parse_json(trimmed);
  if (!read.ok() || !read->is_object()) return parsed;
  core::Json message = std::move(read.value());
  parsed.kind = AppServerLine::Kind::Message;
  parsed.id = usable_id(message);
  const auto method = message.find("method");
  if (method != message.end() && method->is_string()) parsed.method = method->get<std::string>();
  // Moved last, since the id and method are read out of the message before it is given away.
  parsed.message = std::move(message);
  return parsed;
}

AppServerReply reply_of_message(const core::Json& message) {
  const auto error = message.find("error");
  // The error is looked for first, so a message that carries both members counts as failed.
  if (error != message.end()) return core::fail(core::to_json_text(*error));
  const auto result = message.find("result");
  if (result == message.end()) return core::Json(nullptr);
  return *result;
}

core::Json initialize_params() {
  return {
      {"capabilities", {{"experimentalApi", false}, {"requestAttestation", false}}},
      {"clientInfo", {{"name", "kelderon"}, {"title", "Kelderon"}, {"version", "0.0.1"}}},
  };
}

std::string request_line(std::uint64_t id, std::string_view method, const core::Json& params) {
  const core::Json request = {{"id", id}, {"method", std::string(method)}, {"params", params}};
  return core::to_json_text(request) + "\n";
}

std::string initialized_line() { return core::to_json_text(core::Json{{"method", "initialized"}}) + "\n"; }

core::Json server_request_result(std::string_view method) {
  // This exact name must be tested before the suffix below, which it also matches; otherwise it
  // would be answered with a decision instead of permissions.
  if (method == "item/permissions/requestApproval") {
    return {{"permissions", core::Json::object()}, {"scope", "turn"}};
  }
  if (core::ends_with(method, "/requestApproval")) return {{"decision", "cancel"}};
  if (method == "item/tool/requestUserInput") return {{"answers", core::Json::object()}};
  if (method == "mcpServer/elicitation/request") {
    return {{"_meta", nullptr}, {"action", "decline"}, {"content", nullptr}};
  }
  return core::Json::object();
}

std::string server_request_reply_line(std::uint64_t id, const core::Json& result) {
  return core::to_json_text(core::Json{{"id", id}, {"result", result}}) + "\n";
}

}  // namespace accounts
