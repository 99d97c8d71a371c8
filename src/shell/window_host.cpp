#include "shell/window_host.h"

#include <future>
#include <memory>

namespace shell {

core::Status post_window_job(const EventLoopPoster& post, std::function<core::Status()> build) {
  // The job owns the sending end; when the last copy of the job goes without having sent, the
  // promise breaks and the waiting side learns that the channel closed.
  auto sender = std::make_shared<std::promise<core::Status>>();
  std::future<core::Status> reply = sender->get_future();
  auto job = [sender, build = std::move(build)] {
    auto result = build();
    sender->set_value(std::move(result));
  };
  if (auto queued = post(std::move(job)); !queued.ok()) {
    return core::fail("排队主线程失败：" + queued.error());
  }
  sender.reset();
  try {
    return reply.get();
  } catch (const std::future_error&) {
    return core::fail("主线程构建结果通道关闭");
  }
}

}  // namespace shell
