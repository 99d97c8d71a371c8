#include "accounts/http_response.h"

#include <http_parser.h>

#include <cstdint>
#include <optional>

#include "core/text.h"

namespace accounts {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

struct HttpAnswerReader::State {
  http_parser parser{};
  http_parser_settings settings{};
  // The last bytes fed, for the text of a bad chunk size: those after the last line feed, at
  // most kKeptBytes of them (all that came after a bad size's line began, once one is found).
  std::string recent;
  std::size_t recent_at = 0;  ///< where `recent` begins in the answer
  // The answer being read (a 1xx answer before the last is read and dropped).
  std::string status_reason, field, value, body;
  bool in_value = false, head_done = false, done = false;
  std::optional<std::string> interim;  ///< "HTTP {code} {reason}" of the last 1xx answer read
  // Where the reader stands in a chunked body: a size line, a chunk's data, the line end after it.
  enum class Chunk { Size, Data, AfterData } chunk = Chunk::Size;
  std::uint64_t chunk_left = 0;  ///< of the chunk's data
  std::size_t data_end = 0;  ///< where the last chunk's data ended in the answer
  // The bytes being parsed and where they begin in the answer, for the callbacks' positions.
  const char* fed = nullptr;
  std::size_t fed_at = 0;
  std::uint64_t length = 0;  ///< the Content-Length, when the answer gave one
  bool has_length = false;
  std::optional<std::string> encoding;  ///< an encoding not asked for, judged once the head is whole
  std::optional<std::string> failure;
  std::optional<std::size_t> size_error_at;  ///< a bad chunk size, its text taken once its line is in

  static State& of(http_parser* parser) { return *static_cast<State*>(parser->data); }

  // A header line is complete: an encoding is noted (whether the head is one is known at its end).
  void header_done() {
    if (!field.empty() || !value.empty()) {
      const std::string name = ascii_lower(field);
      const std::string_view content = core::trim(value);
      if (name == "content-encoding" && !only_identity(ascii_lower(content)) && !encoding) {
        encoding = "kel 的响应用了未请求的编码 " + core::lossy_utf8(content);
      } else if (name == "transfer-encoding" && ascii_lower(content) != "chunked" && !encoding) {
        encoding = content.empty() ? std::string("kel 的响应头 Transfer-Encoding 为空")
                                   : "kel 的响应用了未请求的编码 " + core::lossy_utf8(content);
      }
    }
    field.clear();
    value.clear();
    in_value = false;
  }

  static std::string blank_before_colon(std::string_view name) {
    return "响应头无效：字段名 " + core::lossy_utf8(core::trim(name)) + " 与冒号之间有空白";
  }

  // A Content-Encoding that applies none: its codings, empty ones dropped, are "identity" alone.
  static bool only_identity(std::string_view codings) {
    while (!codings.empty()) {
      const std::size_t comma = codings.find(',');
      const std::string_view coding = core::trim(codings.substr(0, comma));
      if (!coding.empty() && coding != "identity") return false;
      codings = comma == std::string_view::npos ? std::string_view() : codings.substr(comma + 1);
    }
    return true;
  }

  // A 1xx answer ("HTTP 100 Continue"), for the text of an exchange that ended after it.
  std::string status_text(unsigned code) const {
    const std::string reason = core::lossy_utf8(core::trim(status_reason));
    return "HTTP " + std::to_string(code) + (reason.empty() ? "" : " " + reason);
  }

  State() {
    http_parser_init(&parser, HTTP_RESPONSE);
    parser.data = this;
    http_parser_settings_init(&settings);
    settings.on_message_begin = [](http_parser* p) {
      State& state = of(p);
      state.status_reason.clear();
      state.body.clear();
      state.field.clear();
      state.value.clear();
      state.in_value = state.head_done = state.has_length = false;
      state.encoding.reset();
      return 0;
    };
    settings.on_status = [](http_parser* p, const char* at, std::size_t size) {
      of(p).status_reason.append(at, size);
      return 0;
    };
    settings.on_header_field = [](http_parser* p, const char* at, std::size_t size) {
      State& state = of(p);
      if (state.in_value) state.header_done();
      state.field.append(at, size);
      return 0;
    };
    settings.on_header_value = [](http_parser* p, const char* at, std::size_t size) {
      State& state = of(p);
      // The name is whole once its value begins. White space between it and the colon is
      // refused, as HTTP has it: read past, the name would not be the one it stands for.
      if (!state.in_value && !state.field.empty() && (state.field.back() == ' ' || state.field.back() == '\t')) {
        state.failure = blank_before_colon(state.field);
        return -1;
      }
      state.in_value = true;
      state.value.append(at, size);
      return 0;
    };
    settings.on_headers_complete = [](http_parser* p) {
      State& state = of(p);
      state.header_done();
      state.head_done = true;
      state.chunk = Chunk::Size;
      // 1xx, 204 and 304 answers have no body, whatever their head says; so their encodings do
      // not matter either (1 tells the parser so).
      const unsigned status = p->status_code;
      if (status / 100 == 1 || status == 204 || status == 304) return 1;
      state.has_length = !(p->flags & F_CHUNKED) && p->content_length != ULLONG_MAX;
      state.length = state.has_length ? p->content_length : 0;
      if (!state.encoding) return 0;
      state.failure = state.encoding;
      return -1;
    };
    settings.on_body = [](http_parser* p, const char* at, std::size_t size) {
      State& state = of(p);
      state.body.append(at, size);
      if (state.chunk == Chunk::Data) {
        state.chunk_left -= std::min<std::uint64_t>(state.chunk_left, size);
        state.data_end = state.fed_at + static_cast<std::size_t>(at + size - state.fed);
        if (state.chunk_left == 0) state.chunk = Chunk::AfterData;
      }
      return 0;
    };
    settings.on_chunk_header = [](http_parser* p) {
      State& state = of(p);
      state.chunk_left = p->content_length;
      state.chunk = state.chunk_left > 0 ? Chunk::Data : Chunk::Size;
      return 0;
    };
    settings.on_chunk_complete = [](http_parser* p) {
      State& state = of(p);
      // A parser built without its strict checks takes any two bytes for the line end after a
      // chunk's data; what the server sent there is looked at here.
      if (state.chunk == Chunk::AfterData && !state.crlf_at(state.data_end)) {
        state.failure = "chunk 体之后缺少 CRLF";
        return -1;
      }
      state.chunk = Chunk::Size;
      return 0;
    };
    settings.on_message_complete = [](http_parser* p) {
      State& state = of(p);
      const unsigned status = p->status_code;
      // A 1xx answer comes before the answer: the parser goes on to the next, except after a
      // 101, past which the server speaks another protocol.
      if (status / 100 == 1) {
        state.interim = state.status_text(status);
        state.head_done = false;
        if (status != 101) return 0;
        state.failure = "kel 只返回了 " + *state.interim + "，没有最终答复";
      } else {
        state.done = true;
      }
      http_parser_pause(p, 1);
      return 0;
    };
  }

  // The most bytes before and after a bad chunk size's first fault that its text shows, and
  // the most recent bytes kept for it.
  static constexpr std::size_t kSizeTextAround = 64;
  static constexpr std::size_t kKeptBytes = 2 * kSizeTextAround;

  void keep(std::string_view bytes) { recent.append(bytes); }

  // True when the answer holds "\r\n" at `at` (among the bytes still kept: any line feed before
  // a carriage return has dropped the bytes before it).
  bool crlf_at(std::size_t at) const { return at >= recent_at && std::string_view(recent).substr(at - recent_at, 2) == "\r\n"; }

  // The answer's byte at `at`, if it is still kept.
  std::optional<char> byte_at(std::size_t at) const {
    if (at < recent_at || at - recent_at >= recent.size()) return std::nullopt;
    return recent[at - recent_at];
  }

  // After bytes that parsed: only those after the last line feed, and the last kKeptBytes.
  void forget_old() {
    std::size_t drop = recent.rfind('\n');
    drop = drop == std::string::npos ? 0 : drop + 1;
    if (recent.size() - drop > kKeptBytes) drop = recent.size() - kKeptBytes;
    recent.erase(0, drop);
    recent_at += drop;
  }

  // True once the size line of a bad chunk size is in, or enough of it to show.
  bool size_line_in() const {
    const std::size_t at = *size_error_at - recent_at;
    return recent.find('\n', at) != std::string::npos || recent.size() >= at + kSizeTextAround;
  }

  // The trimmed size field of the chunk size line that holds the fault at `at` (its extensions
  // cut), at most kSizeTextAround bytes on either side of it.
  std::string chunk_size_text(std::size_t at) const {
    at = std::min(at - recent_at, recent.size());
    const std::size_t feed = at == 0 ? std::string::npos : recent.rfind('\n', at - 1);
    std::size_t start = feed == std::string::npos ? 0 : feed + 1;
    start = std::max(start, at > kSizeTextAround ? at - kSizeTextAround : 0);
    std::size_t end = recent.find_first_of("\r\n", at);
    end = std::min({end, recent.size(), at + kSizeTextAround});
    std::string_view line = std::string_view(recent).substr(start, end - start);
    line = line.substr(0, line.find(';'));
    return "坏 chunk 长度 " + core::lossy_utf8(core::trim(line));
  }

  // The parser's error as the text of a failure.
  std::string error_text() const {
    const auto error = HTTP_PARSER_ERRNO(&parser);
    if (failure) return *failure;
    const std::string problem = http_errno_description(error);
    return (head_done ? "响应无效：" : "响应头无效：") + problem;
  }

  // What the fault that the parser found at `at` is, by name; none for a bad chunk size, whose
  // text waits for its line.
  std::optional<std::string> fault_text(std::size_t at) const {
    const auto error = HTTP_PARSER_ERRNO(&parser);
    const auto fault = byte_at(at);
    // A blank where the parser wanted a name's colon.
    if (!head_done && !in_value && error == HPE_INVALID_HEADER_TOKEN && (fault == ' ' || fault == '\t')) return blank_before_colon(field);
    const bool in_chunks = head_done && (parser.flags & F_CHUNKED);
    if (in_chunks && error == HPE_STRICT) return chunk == Chunk::AfterData ? "chunk 体之后缺少 CRLF" : "chunk 头不完整";
    if (in_chunks && (error == HPE_INVALID_CHUNK_SIZE || error == HPE_INVALID_CONTENT_LENGTH)) {
      // A line feed alone ends no chunk size line.
      if (fault == '\n') return std::string("chunk 头不完整");
      return std::nullopt;
    }
    return error_text();
  }
};

HttpAnswerReader::HttpAnswerReader() : state_(std::make_unique<State>()) {}
HttpAnswerReader::~HttpAnswerReader() = default;

bool HttpAnswerReader::feed(std::string_view bytes) {
  State& state = *state_;
  if (state.done || state.failure) return true;
  const std::size_t start = state.recent_at + state.recent.size();
  state.keep(bytes);
  if (state.size_error_at) {
    // A bad chunk size waits for its line, so that its text does not depend on how the bytes
    // came.
    if (!state.size_line_in()) return false;
    state.failure = state.chunk_size_text(*state.size_error_at);
    return true;
  }
  if (bytes.empty()) return false;
  // A head is parsed a byte at a time, so that its callbacks come at the same bytes however the
  // answer's bytes came (the parser calls them at the end of what it was given); a body at once.
  std::size_t parsed = 0;
  while (parsed < bytes.size() && !state.done && HTTP_PARSER_ERRNO(&state.parser) == HPE_OK) {
    const std::size_t step = state.head_done ? bytes.size() - parsed : 1;
    state.fed = bytes.data() + parsed;
    state.fed_at = start + parsed;
    const std::size_t taken = http_parser_execute(&state.parser, &state.settings, state.fed, step);
    parsed += taken;
    if (taken < step) break;
  }
  if (state.done) return true;
  if (HTTP_PARSER_ERRNO(&state.parser) == HPE_OK) {
    state.forget_old();
    return false;
  }
  if (!state.failure) state.failure = state.fault_text(start + parsed);
  if (!state.failure) {
    // A bad chunk size waits for the rest of its line.
    state.size_error_at = start + parsed;
    return feed({});
  }
  return true;
}

core::Result<std::string> HttpAnswerReader::finish() {
  State& state = *state_;
  if (state.size_error_at && !state.failure) state.failure = state.chunk_size_text(*state.size_error_at);
  if (!state.done && !state.failure) {
    // The close ends a body that runs to it; anywhere else it cut the answer short.
    http_parser_execute(&state.parser, &state.settings, nullptr, 0);
    if (!state.done) {
      if (!state.head_done) {
        return core::fail(state.interim ? "kel 只返回了 " + *state.interim + "，没有最终答复" : "响应缺少头部");
      }
      if (state.parser.flags & F_CHUNKED) return core::fail(state.chunk == State::Chunk::Data ? "chunk 体不完整" : "chunk 头不完整");
      if (state.has_length) {
        return core::fail("响应不完整：收到 " + std::to_string(state.body.size()) + " 字节，Content-Length 为 " +
                          std::to_string(state.length));
      }
      return core::fail(state.error_text());
    }
  }
  if (state.failure) return core::fail(*state.failure);
  std::string body = core::lossy_utf8(state.body);
  const unsigned status = state.parser.status_code;
  if (status / 100 == 2) return body;
  if (body.empty()) {
    const std::string reason = core::lossy_utf8(core::trim(state.status_reason));
    return core::fail("kel 返回 HTTP " + std::to_string(status) + (reason.empty() ? "" : " " + reason));
  }
  return core::fail(std::move(body));
}

core::Result<std::string> read_http_answer(std::string_view bytes) {
  HttpAnswerReader reader;
  reader.feed(bytes);
  return reader.finish();
}

}  // namespace accounts
