#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <mutex>

#include "core/append_file.h"
#include "core/paths.h"
#include "core/wide_text.h"
#include "platform/buffered_stream.h"
#include "platform/file_read.h"
#include "platform/live_children.h"
#include "platform/process.h"
#include "platform/windows_command_line.h"

namespace platform {
namespace {

// A handle that closes itself.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~Handle() { reset(); }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void reset(HANDLE handle = nullptr) {
    if (handle_ != nullptr) ::CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

core::Failure last_error() { return core::fail(system_error_text(static_cast<int>(::GetLastError()))); }

SECURITY_ATTRIBUTES inheritable() {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.bInheritHandle = TRUE;
  return attributes;
}

// A pipe whose child end alone is inheritable.
bool make_pipe(Handle& read_end, Handle& write_end, bool child_reads) {
  SECURITY_ATTRIBUTES attributes = inheritable();
  HANDLE read = nullptr, write = nullptr;
  if (!::CreatePipe(&read, &write, &attributes, 0)) return false;
  read_end.reset(read);
  write_end.reset(write);
  return ::SetHandleInformation(child_reads ? write : read, HANDLE_FLAG_INHERIT, 0) != 0;
}

// An output pipe whose parent end reads with overlapped I/O, so that a read can wait for its data
// and for close_stdout at once; the child's end is a plain inheritable handle, as children expect.
// Anonymous pipes cannot be overlapped, so this is a named pipe of one instance under a name of
// its own.
bool make_overlapped_output_pipe(Handle& read_end, Handle& write_end) {
  static std::atomic<unsigned> serial{0};
  const std::wstring name = L"\\\\.\\pipe\\pellmar-output-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(++serial);
  read_end = Handle(::CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536, 0, nullptr));
  if (!read_end.valid()) return false;
  // Reading its attributes too, as an anonymous pipe's write end allows (node asks for them).
  SECURITY_ATTRIBUTES attributes = inheritable();
  write_end = Handle(::CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, &attributes,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return write_end.valid();
}

bool write_all(HANDLE handle, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD done = 0;
    const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    if (!::WriteFile(handle, data, chunk, &done, nullptr)) return false;
    data += done;
    size -= done;
  }
  return true;
}

// Environment names are compared without regard to case on Windows.
std::wstring upper(std::wstring_view text) {
  std::wstring result(text);
  for (auto& c : result) c = static_cast<wchar_t>(std::towupper(c));
  return result;
}

// The child's environment block: the parent's entries (kept as UTF-16, untouched), minus the
// removals, then the additions, sorted by name as the system expects, each ended by a NUL and
// the block by one more.
std::wstring build_environment_block(const ProcessSpec& spec, std::wstring* child_path) {
  struct Entry {
    std::wstring key;  // the name in upper case
    std::wstring text; // NAME=value
  };
  std::vector<Entry> entries;
  auto find = [&](const std::wstring& key) {
    return std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.key == key; });
  };
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring_view text(entry);
      // Names may start with "=" (the per-drive working folders): the name ends at the next one.
      const auto eq = text.find(L'=', 1);
      if (eq == std::wstring_view::npos) continue;
      std::wstring key = upper(text.substr(0, eq));
      if (find(key) == entries.end()) entries.push_back({std::move(key), std::wstring(text)});
    }
    ::FreeEnvironmentStringsW(block);
  }
  for (const auto& name : spec.env_remove) {
    const auto found = find(upper(core::to_wide(name)));
    if (found != entries.end()) entries.erase(found);
  }
  for (const auto& [name, value] : spec.env_set) {
    const std::wstring wide_name = core::to_wide(name);
    std::wstring text = wide_name + L"=" + core::to_wide(value);
    const auto found = find(upper(wide_name));
    if (found != entries.end()) found->text = std::move(text);
    else entries.push_back({upper(wide_name), std::move(text)});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  std::wstring block;
  for (const auto& entry : entries) {
    if (child_path != nullptr && entry.key == L"PATH") *child_path = entry.text.substr(5);
    block += entry.text;
    block.push_back(L'\0');
  }
  if (entries.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

bool is_file(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring system_folder(UINT (*get)(LPWSTR, UINT)) {
  wchar_t buffer[MAX_PATH + 1];
  const UINT length = get(buffer, MAX_PATH + 1);
  return length > 0 && length <= MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

UINT windows_folder(LPWSTR buffer, UINT size) { return ::GetSystemWindowsDirectoryW(buffer, size); }

// The program's full path. A name with a folder in it is used as given; a bare name is looked
// for in the folders of the child's search path, then in the system's own folders, never in
// the current folder. A name without an extension gets ".exe", as the system itself does.
core::Result<std::wstring> resolve_program(const std::string& program, const std::wstring& child_path) {
  if (program.empty()) return core::fail(system_error_text(ERROR_FILE_NOT_FOUND));
  std::wstring name = core::to_wide(program);
  const bool has_folder = name.find_first_of(L"\\/:") != std::wstring::npos;
  if (core::utf8_path(program).extension().empty()) name += L".exe";
  if (has_folder) {
    if (!is_file(name)) return last_error();
    return name;
  }
  std::vector<std::wstring> folders;
  std::size_t start = 0;
  while (start <= child_path.size()) {
    const std::size_t semicolon = child_path.find(L';', start);
    std::wstring folder = child_path.substr(start, semicolon == std::wstring::npos ? std::wstring::npos : semicolon - start);
    // A folder may be written in quotes to hold a ";".
    folder.erase(std::remove(folder.begin(), folder.end(), L'"'), folder.end());
    if (!folder.empty()) folders.push_back(std::move(folder));
    if (semicolon == std::wstring::npos) break;
    start = semicolon + 1;
  }
  folders.push_back(system_folder(&::GetSystemDirectoryW));
  folders.push_back(system_folder(&windows_folder));
  for (const auto& folder : folders) {
    if (folder.empty()) continue;
    std::wstring candidate = folder;
    if (candidate.back() != L'\\' && candidate.back() != L'/') candidate += L'\\';
    candidate += name;
    if (is_file(candidate)) return candidate;
  }
  return core::fail(system_error_text(ERROR_FILE_NOT_FOUND));
}

class Win32Child final : public ChildProcess {
 public:
  Win32Child(Handle process, DWORD pid, Handle job, Handle in, Handle out, Handle out_read_done,
             Handle out_closed, Handle err)
      : process_(std::move(process)), pid_(pid), job_(std::move(job)), in_(std::move(in)),
        out_(std::move(out)), out_read_done_(std::move(out_read_done)), out_closed_(std::move(out_closed)),
        err_(std::move(err)) {}

  std::int64_t pid() const override { return pid_; }

  bool write_stdin(const std::string& text) override {
    std::lock_guard lock(in_mutex_);
    return in_.valid() && write_all(in_.get(), text.data(), text.size());
  }

  void close_stdin() override {
    std::lock_guard lock(in_mutex_);
    in_.reset();
  }

  Handle take_stdin() {
    std::lock_guard lock(in_mutex_);
    return std::move(in_);
  }

  std::string read_all_stdout() override {
    return read_buffered_to_end(out_buffer_, [this](std::string& into) { return read_more_stdout(into); });
  }
  std::string read_all_stderr() override { return read_all(err_, err_buffer_); }

  // Hands the output's chunks to `sink` until its end, or until it has enough and the output is
  // closed: then true.
  bool read_stdout_into(const std::function<bool(std::string_view)>& sink) {
    std::string chunk;
    while (read_more_stdout(chunk)) {
      if (!sink(chunk)) {
        out_.reset();
        return true;
      }
      chunk.clear();
    }
    return false;
  }

  std::optional<core::Result<std::string>> read_stdout_line() override {
    return next_buffered_line(out_buffer_, [this](std::string& into) { return read_more_stdout(into); });
  }
  std::optional<core::Result<std::string>> read_stderr_line() override { return read_line(err_, err_buffer_); }

  void close_stdout() override {
    // Only the reading side touches the output itself: it waits on this event beside each read,
    // and finds it set before any later one. A job holds every process that the child starts,
    // so ending it ends the output in the first place; this is the fallback.
    if (out_closed_.valid()) ::SetEvent(out_closed_.get());
  }

  core::Status kill() override {
    // The process handle stays open, so the id cannot name another process meanwhile.
    if (::WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) return core::ok_status();
    if (!::TerminateProcess(process_.get(), 1)) {
      if (::WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) return core::ok_status();
      return last_error();
    }
    return core::ok_status();
  }

  core::Status kill_group() override {
    if (!job_.valid()) return kill();
    // The job holds the child and every process it started, also after the child has ended.
    if (!::TerminateJobObject(job_.get(), 1)) return last_error();
    return core::ok_status();
  }

  CompletedProcess wait() override {
    ::WaitForSingleObject(process_.get(), INFINITE);
    return *try_wait();
  }

  std::optional<CompletedProcess> try_wait() override {
    if (::WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    CompletedProcess result;
    if (::GetExitCodeProcess(process_.get(), &code)) result.exit_code = static_cast<int>(code);
    return result;
  }

 private:
  // Appends the stream's next chunk; false, with the stream closed, once it has ended (or the
  // read failed, as for a broken pipe).
  static bool read_more(Handle& handle, std::string& into) {
    if (!handle.valid()) return false;
    char chunk[65536];
    DWORD got = 0;
    if (!::ReadFile(handle.get(), chunk, sizeof chunk, &got, nullptr) || got == 0) {
      handle.reset();
      return false;
    }
    into.append(chunk, got);
    return true;
  }

  // read_more for the output, which close_stdout can end while it waits. The read is overlapped
  // and waited for together with the close event, so a close before the read or during it is
  // never missed; the handle is closed here alone.
  bool read_more_stdout(std::string& into) {
    if (out_.valid() && ::WaitForSingleObject(out_closed_.get(), 0) != WAIT_TIMEOUT) out_.reset();
    if (!out_.valid()) return false;
    char chunk[65536];
    OVERLAPPED overlapped{};
    overlapped.hEvent = out_read_done_.get();
    if (!::ReadFile(out_.get(), chunk, sizeof chunk, nullptr, &overlapped)) {
      if (::GetLastError() != ERROR_IO_PENDING) {
        out_.reset();
        return false;
      }
      const HANDLE events[] = {out_read_done_.get(), out_closed_.get()};
      if (::WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
        (void)::CancelIoEx(out_.get(), &overlapped);
      }
    }
    // A cancelled read ends here too (the chunk is written until then); one that completed
    // first keeps its bytes.
    DWORD got = 0;
    if (!::GetOverlappedResult(out_.get(), &overlapped, &got, TRUE) || got == 0) {
      out_.reset();
      return false;
    }
    into.append(chunk, got);
    return true;
  }

  static std::string read_all(Handle& handle, LineBuffer& buffer) {
    return read_buffered_to_end(buffer, [&handle](std::string& into) { return read_more(handle, into); });
  }

  static std::optional<core::Result<std::string>> read_line(Handle& handle, LineBuffer& buffer) {
    return next_buffered_line(buffer, [&handle](std::string& into) { return read_more(handle, into); });
  }

  Handle process_;
  DWORD pid_;
  Handle job_;
  std::mutex in_mutex_;
  Handle in_;
  Handle out_;            // overlapped; read and closed by the reading side only
  Handle out_read_done_;  // the event of the output's read under way
  Handle out_closed_;     // set by close_stdout, never reset
  Handle err_;
  LineBuffer out_buffer_;
  LineBuffer err_buffer_;
};

// The handles the child's three standard streams are connected to.
struct ChildStreams {
  Handle child_in, child_out, child_err;     // inheritable; none: the child gets no stream
  Handle parent_in, parent_out, parent_err;  // the parent's ends of pipes
  Handle out_read_done, out_closed;          // the piped output's events (manual reset)
};

Handle open_null(DWORD access) {
  SECURITY_ATTRIBUTES attributes = inheritable();
  return Handle(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// An inheritable copy of one of the parent's own standard handles (none when it has none).
Handle inherit_own(DWORD which) {
  const HANDLE own = ::GetStdHandle(which);
  if (own == nullptr || own == INVALID_HANDLE_VALUE) return Handle();
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    return Handle();
  }
  return Handle(copy);
}

core::Result<Handle> open_output(OutputMode mode, const std::string& file, DWORD which, Handle& parent_end,
                                 bool overlapped) {
  switch (mode) {
    case OutputMode::Inherit:
      return inherit_own(which);
    case OutputMode::Discard: {
      Handle null = open_null(GENERIC_WRITE);
      if (!null.valid()) return last_error();
      return null;
    }
    case OutputMode::AppendToFile: {
      // The logs' appender: every write of the child lands at the end of the file, also when
      // other processes append to it meanwhile, and only a file on disk is taken.
      const core::AppendOnlyFile log(core::utf8_path(file));
      if (!log.is_open()) {
        return core::fail(log.open_error() != 0 ? system_error_text(log.open_error()) : std::string(kNotARegularFile));
      }
      HANDLE copy = nullptr;
      if (!::DuplicateHandle(::GetCurrentProcess(), reinterpret_cast<HANDLE>(log.handle()), ::GetCurrentProcess(),
                             &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        return last_error();
      }
      return Handle(copy);
    }
    case OutputMode::Capture:
    case OutputMode::Pipe: {
      Handle child_end;
      const bool made = overlapped ? make_overlapped_output_pipe(parent_end, child_end)
                                   : make_pipe(parent_end, child_end, false);
      if (!made) return last_error();
      return child_end;
    }
  }
  return Handle();
}

core::Result<ChildStreams> open_streams(const ProcessSpec& spec) {
  ChildStreams s;
  switch (spec.stdin_mode) {
    case InputMode::Inherit:
      s.child_in = inherit_own(STD_INPUT_HANDLE);
      break;
    case InputMode::Empty:
      s.child_in = open_null(GENERIC_READ);
      if (!s.child_in.valid()) return last_error();
      break;
    case InputMode::Text:
    case InputMode::Pipe:
      if (!make_pipe(s.child_in, s.parent_in, true)) return last_error();
      break;
  }
  auto out = open_output(spec.stdout_mode, spec.stdout_file, STD_OUTPUT_HANDLE, s.parent_out, true);
  if (!out.ok()) return out.failure();
  s.child_out = std::move(out.value());
  if (s.parent_out.valid()) {
    s.out_read_done = Handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    s.out_closed = Handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!s.out_read_done.valid() || !s.out_closed.valid()) return last_error();
  }
  const bool same_file = spec.stdout_mode == OutputMode::AppendToFile &&
                         spec.stderr_mode == OutputMode::AppendToFile &&
                         spec.stdout_file == spec.stderr_file;
  if (same_file) {
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), s.child_out.get(), ::GetCurrentProcess(), &copy,
                           0, TRUE, DUPLICATE_SAME_ACCESS)) {
      return last_error();
    }
    s.child_err.reset(copy);
  } else {
    auto err = open_output(spec.stderr_mode, spec.stderr_file, STD_ERROR_HANDLE, s.parent_err, false);
    if (!err.ok()) return err.failure();
    s.child_err = std::move(err.value());
  }
  return s;
}

// Inheritable handles reach every child started while they exist. Children are started one at
// a time, each given exactly its own three handles, so that no pipe of one child reaches another
// (a child holding another one's pipe would keep that pipe open past its owner's end).
std::mutex& start_mutex() {
  static std::mutex mutex;
  return mutex;
}

core::Result<std::unique_ptr<Win32Child>> start(const ProcessSpec& spec) {
  // Before anything else: the system would cut such a text at its NUL.
  if (auto refused = refuse_nul_in_command_line(spec); !refused.ok()) return refused.failure();
  std::wstring child_path;
  std::wstring environment = build_environment_block(spec, &child_path);
  auto program = resolve_program(spec.program, child_path);
  if (!program.ok()) return program.failure();

  std::wstring command_line = quote_program_for_command_line(program.value());
  for (const auto& arg : spec.args) {
    command_line += L' ';
    command_line += quote_argument_for_command_line(core::to_wide(arg));
  }
  const std::wstring working_dir = spec.working_dir.empty() ? std::wstring()
                                                            : core::utf8_path(spec.working_dir).wstring();

  std::lock_guard lock(start_mutex());
  auto streams = open_streams(spec);
  if (!streams.ok()) return streams.failure();
  ChildStreams& s = streams.value();

  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = s.child_in.get();
  info.StartupInfo.hStdOutput = s.child_out.get();
  info.StartupInfo.hStdError = s.child_err.get();

  std::vector<HANDLE> inherited;
  for (HANDLE handle : {s.child_in.get(), s.child_out.get(), s.child_err.get()}) {
    if (handle != nullptr && std::find(inherited.begin(), inherited.end(), handle) == inherited.end()) {
      inherited.push_back(handle);
    }
  }
  SIZE_T list_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<char> list_storage(list_size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
  bool have_list = !inherited.empty() && ::InitializeProcThreadAttributeList(list, 1, 0, &list_size) &&
                   ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                               inherited.size() * sizeof(HANDLE), nullptr, nullptr);
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (have_list) {
    info.lpAttributeList = list;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  if (spec.no_console_window) flags |= CREATE_NO_WINDOW;

  // A group is a job object; the child starts suspended so that it is in the job before it can
  // start anything of its own. A child that ends with the program is in a job that kills all it
  // holds when its last handle closes: this process holds the only one, not inheritable, and the
  // system closes it however the process ends.
  Handle job;
  if (spec.new_process_group || spec.end_with_program) {
    job.reset(::CreateJobObjectW(nullptr, nullptr));
    if (!job.valid()) return last_error();
    if (spec.end_with_program) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        return last_error();
      }
    }
    flags |= CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP;
  }

  PROCESS_INFORMATION process{};
  const BOOL created = ::CreateProcessW(program.value().c_str(), command_line.data(), nullptr, nullptr,
                                        !inherited.empty(), flags, environment.data(),
                                        working_dir.empty() ? nullptr : working_dir.c_str(),
                                        &info.StartupInfo, &process);
  const DWORD create_error = ::GetLastError();
  if (have_list) ::DeleteProcThreadAttributeList(list);
  if (!created) return core::fail(system_error_text(static_cast<int>(create_error)));
  Handle process_handle(process.hProcess);
  Handle thread(process.hThread);
  if (job.valid()) {
    if (!::AssignProcessToJobObject(job.get(), process.hProcess)) {
      const DWORD error = ::GetLastError();
      ::TerminateProcess(process.hProcess, 1);
      return core::fail(system_error_text(static_cast<int>(error)));
    }
    ::ResumeThread(process.hThread);
  }
  return std::make_unique<Win32Child>(std::move(process_handle), process.dwProcessId, std::move(job),
                                      std::move(s.parent_in), std::move(s.parent_out), std::move(s.out_read_done),
                                      std::move(s.out_closed), std::move(s.parent_err));
}

}  // namespace

std::string system_error_text(int error_number) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(error_number), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? core::from_wide(std::wstring_view(buffer, length)) : std::string();
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = "Unknown error";
  return text + " (os error " + std::to_string(error_number) + ")";
}

core::Result<std::unique_ptr<ChildProcess>> spawn_unlisted_process(const ProcessSpec& spec) {
  auto child = start(spec);
  if (!child.ok()) return child.failure();
  if (spec.stdin_mode == InputMode::Text) {
    // A thread of its own writes the text, so a child that writes to a pipe before it has read
    // all of its input cannot stall this call; it owns the pipe end and outlives the handle.
    std::thread([in = child.value()->take_stdin(), text = spec.stdin_text] {
      write_all(in.get(), text.data(), text.size());
    }).detach();
  }
  return std::unique_ptr<ChildProcess>(std::move(child.value()));
}

core::Result<CompletedProcess> run_process(const ProcessSpec& spec) {
  // The caller of run_process holds no handle, so pipes it asked for are read here too.
  ProcessSpec piped = spec;
  // The child leads a job, so that the exit's end reaches what it started in turn.
  piped.new_process_group = true;
  if (piped.stdin_mode == InputMode::Pipe) piped.stdin_mode = InputMode::Empty;
  if (piped.stdout_mode == OutputMode::Pipe) piped.stdout_mode = OutputMode::Capture;
  if (piped.stderr_mode == OutputMode::Pipe) piped.stderr_mode = OutputMode::Capture;

  auto started = start(piped);
  if (!started.ok()) return started.failure();
  Win32Child& child = *started.value();
  // Listed while it runs: the exit ends it once the work under way has had its time.
  const LiveChildEntry listed(child, ChildLifetime::Completed);

  // Input is fed and both outputs drained at the same time, so no pipe fills up and stalls.
  CompletedProcess result;
  std::thread writer;
  if (piped.stdin_mode == InputMode::Text) {
    writer = std::thread([&child, &piped] {
      child.write_stdin(piped.stdin_text);
      child.close_stdin();
    });
  }
  std::thread err_reader;
  if (piped.stderr_mode == OutputMode::Capture) {
    err_reader = std::thread([&child, &result] { result.stderr_bytes = child.read_all_stderr(); });
  }
  if (piped.stdout_mode == OutputMode::Capture && piped.stdout_sink) {
    result.stdout_closed = child.read_stdout_into(piped.stdout_sink);
  } else if (piped.stdout_mode == OutputMode::Capture) {
    result.stdout_bytes = child.read_all_stdout();
  }
  if (err_reader.joinable()) err_reader.join();
  if (writer.joinable()) writer.join();
  const CompletedProcess status = child.wait();
  result.exit_code = status.exit_code;
  result.signal = status.signal;
  return result;
}

}  // namespace platform
