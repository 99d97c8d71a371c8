#include <windows.h>

#include "config/large_stack_thread.h"
#include "config/thread_job.h"
#include "core/wide_text.h"

namespace config {
namespace {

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
  run_thread_job(*job);
  return 0;
}

}  // namespace

core::Status run_with_stack(std::size_t stack_bytes, const std::string& name, const std::function<void()>& work) {
  const std::string cannot_start = cannot_start_text(stack_bytes);
  ThreadJob job{&work, name, {}, false};
  // The size is the stack's reservation, as a thread's own stack size is on POSIX.
  const HANDLE thread = ::CreateThread(nullptr, stack_bytes, &run_job, &job,
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return core::fail(cannot_start);
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  return thread_job_outcome(job);
}

}  // namespace config
