#include "shell/dispatcher.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace shell {

std::string command_not_found_text(std::string_view name) {
  std::string text = "Command ";
  text.append(name);
  text += " not found";
  return text;
}

struct Dispatcher::Names {
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, CommandFunction, Hash, std::equal_to<>> functions;
};

// Grows one thread per job that finds no idle worker, up to the cap; a worker idle for longer
// than the retire time ends. Workers own a share of the pool, so they may outlive the dispatcher.
struct Dispatcher::Pool : std::enable_shared_from_this<Dispatcher::Pool> {
  // run(true) does the job; run(false) only replies that it could not run.
  using Job = std::function<void(bool run)>;

  explicit Pool(DispatcherLimits limits) : limits(limits) {}

  void submit(Job job) {
    std::unique_lock lock(mutex);
    jobs.push_back(std::move(job));
    if (jobs.size() > idle && threads < limits.max_threads) {
      ++threads;
      try {
        std::thread([self = shared_from_this()] { self->work(); }).detach();
      } catch (const std::system_error&) {
        --threads;
        if (threads == 0) {
          // Nobody is left to take the job: answer it here rather than never.
          Job stranded = std::move(jobs.back());
          jobs.pop_back();
          lock.unlock();
          stranded(false);
          return;
        }
      }
    }
    wake.notify_one();
  }

  void work() {
    std::unique_lock lock(mutex);
    for (;;) {
      while (jobs.empty()) {
        if (stopping) {
          --threads;
          return;
        }
        ++idle;
        const auto status = wake.wait_for(lock, limits.idle_retire);
        --idle;
        if (status == std::cv_status::timeout && jobs.empty()) {
          --threads;
          return;
        }
      }
      Job job = std::move(jobs.front());
      jobs.pop_front();
      lock.unlock();
      job(true);
      job = nullptr;  // release what the job holds before waiting again
      lock.lock();
    }
  }

  void stop() {
    std::lock_guard lock(mutex);
    stopping = true;
    wake.notify_all();
  }

  std::size_t thread_count() {
    std::lock_guard lock(mutex);
    return threads;
  }

  const DispatcherLimits limits;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> jobs;
  std::size_t threads = 0;
  std::size_t idle = 0;
  bool stopping = false;
};

Dispatcher::Dispatcher(CommandTable table, DispatcherLimits limits)
    : pool_(std::make_shared<Pool>(limits)) {
  auto names = std::make_shared<Names>();
  for (auto& entry : table) names->functions.try_emplace(std::move(entry.name), std::move(entry.run));
  names_ = std::move(names);
}

Dispatcher::~Dispatcher() { pool_->stop(); }

bool Dispatcher::knows(std::string_view name) const {
  return names_->functions.find(name) != names_->functions.end();
}

std::size_t Dispatcher::thread_count() const { return pool_->thread_count(); }

bool Dispatcher::dispatch(const std::string& name, std::optional<core::Json> payload, const CommandContext& context,
                          CommandResponder responder) {
  auto found = names_->functions.find(std::string_view(name));
  if (found == names_->functions.end()) return false;
  const CommandFunction* function = &found->second;
  pool_->submit([names = names_, function, name, payload = std::move(payload), context,
                 responder = std::move(responder)](bool run) mutable {
    CommandReply reply = CommandReply::error(kCommandAbortedText);
    if (run) {
      try {
        const CommandArgs args(name, std::move(payload));
        reply = (*function)(args, context);
      } catch (...) {
        reply = CommandReply::error(kCommandAbortedText);
      }
    }
    try {
      responder(std::move(reply));
    } catch (...) {
      // A responder that throws has nobody to tell; the worker must survive it.
    }
  });
  return true;
}

std::optional<CommandReply> dispatch_and_wait(Dispatcher& dispatcher, const std::string& name,
                                              std::optional<core::Json> payload, const CommandContext& context) {
  auto promise = std::make_shared<std::promise<CommandReply>>();
  auto future = promise->get_future();
  if (!dispatcher.dispatch(name, std::move(payload), context,
                           [promise](CommandReply reply) { promise->set_value(std::move(reply)); })) {
    return std::nullopt;
  }
  return future.get();
}

}  // namespace shell
