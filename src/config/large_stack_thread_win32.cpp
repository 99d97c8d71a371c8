#include <windows.h>

#include <exception>

#include "config/large_stack_thread.h"
#include "core/wide_text.h"

namespace config {
namespace {

struct ThreadJob {
  const std::function<void()>* work;
  std::string name;
  std::string failure;
  bool failed = false;
};

// Thread names came with Windows 10; where the call is missing the thread stays unnamed.
void name_current_thread(const std::string& name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  const auto set = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")));
  if (set != nullptr) set(::GetCurrentThread(), core::to_wide(name).c_str());
}

DWORD WINAPI run_job(void* data) {
  auto* job = static_cast<ThreadJob*>(data);
  name_current_thread(job->name);
  try {
    (*job->work)();
  } catch (const std::exception& error) {
    job->failed = true;
    job->failure = error.what();
  } catch (...) {
    job->failed = true;
    job->failure = "unknown exception";
  }
  return 0;
}

}  // namespace

core::Status run_with_stack(std::size_t stack_bytes, const std::string& name, const std::function<void()>& work) {
  const std::string cannot_start =
      "unable to create thread with " + std::to_string(stack_bytes / (1024 * 1024)) + "MiB stack";
  ThreadJob job{&work, name, {}, false};
  // The size is the stack's reservation, as a thread's own stack size is on POSIX.
  const HANDLE thread = ::CreateThread(nullptr, stack_bytes, &run_job, &job,
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return core::fail(cannot_start);
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  if (job.failed) return core::fail(job.failure);
  return core::ok_status();
}

}  // namespace config
