#pragma once
// The Codex app-server's line protocol: one compact JSON object per line in both directions.
// Pure functions only (text in, values or text out), shared by the client and its tests.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace accounts {

/// What a waiting request receives: success with the "result" value, or failure with a text.
using AppServerReply = core::Result<core::Json>;

/// One inbound line as the client sees it.
struct AppServerLine {
  enum class Kind {
    Skip,     ///< blank, not JSON, or JSON that is no object: ignored
    Message,  ///< a JSON object
    Invalid,  ///< not UTF-8: the reader stops
  };
  Kind kind = Kind::Skip;
  core::Json message;                 ///< the object (Message only)
  std::optional<std::uint64_t> id;    ///< "id" when it is a non-negative integer
  std::optional<std::string> method;  ///< "method" when it is a text
};

/// Reads one line (without its line feed): trimmed, then parsed as one JSON object.
AppServerLine parse_app_server_line(std::string_view line);

/// The reply that a message carrying the id of a pending request gives: failure with the
/// compact JSON text of "error" when that member exists (null gives "null"), else success with
/// "result" (null when absent).
AppServerReply reply_of_message(const core::Json& message);

/// The "params" of "initialize": capabilities off, client "kelderon".
core::Json initialize_params();

/// The request line {"id","method","params"} with its line feed.
std::string request_line(std::uint64_t id, std::string_view method, const core::Json& params);

/// The initialized notification line {"method":"initialized"} with its line feed.
std::string initialized_line();

/// The "result" answered to a request of the app-server's own: permissions for
/// "item/permissions/requestApproval", "cancel" for any other ".../requestApproval", empty
/// answers for "item/tool/requestUserInput", "decline" for "mcpServer/elicitation/request",
/// else an empty object.
core::Json server_request_result(std::string_view method);

/// The answer line {"id","result"} to a request of the app-server's own, with its line feed.
std::string server_request_reply_line(std::uint64_t id, const core::Json& result);

}  // namespace accounts
