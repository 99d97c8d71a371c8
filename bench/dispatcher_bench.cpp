// Cost of the command frame: matching a name, queuing one job on the pool, reading arguments and
// delivering the reply, with a command that does no work of its own.

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "shell/dispatcher.h"

namespace {

shell::CommandTable bench_table() {
  shell::CommandTable table;
  for (int i = 0; i < 60; ++i) {
    table.push_back({"bench_filler_" + std::to_string(i),
                     [](const shell::CommandArgs&, const shell::CommandContext&) { return shell::CommandReply::nothing(); }});
  }
  table.push_back({"backup_commit", [](const shell::CommandArgs& args, const shell::CommandContext&) {
                     auto path = args.text("path");
                     auto message = args.text("message");
                     if (!path.ok()) return shell::CommandReply::error(path.error());
                     return shell::CommandReply::make_text(path.value());
                   }});
  return table;
}

// One call at a time: dispatch, run on a pool thread, reply, wait for the reply.
void BM_DispatchRoundTrip(benchmark::State& state) {
  shell::Dispatcher dispatcher(bench_table());
  const core::Json payload = {{"path", "/workspace/a"}, {"message", "backup"}};
  for (auto _ : state) {
    auto reply = shell::dispatch_and_wait(dispatcher, "backup_commit", payload, {});
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_DispatchRoundTrip);

// Many calls in flight: the caller's side of dispatch() only, replies counted as they arrive.
void BM_DispatchBurst(benchmark::State& state) {
  shell::Dispatcher dispatcher(bench_table());
  const core::Json payload = {{"path", "/workspace/a"}, {"message", "backup"}};
  const auto burst = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::mutex mutex;
    std::condition_variable done;
    int replies = 0;
    for (int i = 0; i < burst; ++i) {
      dispatcher.dispatch("backup_commit", payload, {}, [&](shell::CommandReply) {
        std::lock_guard lock(mutex);
        if (++replies == burst) done.notify_one();
      });
    }
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return replies == burst; });
  }
  state.SetItemsProcessed(state.iterations() * burst);
}
BENCHMARK(BM_DispatchBurst)->Arg(64)->Arg(512);

void BM_UnknownName(benchmark::State& state) {
  shell::Dispatcher dispatcher(bench_table());
  for (auto _ : state) {
    benchmark::DoNotOptimize(dispatcher.dispatch("backup_commit ", core::Json::object(), {}, [](shell::CommandReply) {}));
  }
}
BENCHMARK(BM_UnknownName);

void BM_ReadArguments(benchmark::State& state) {
  const shell::CommandArgs args("xiaoai_pacing_set", core::Json{{"chunkLimit", 100}, {"msPerChar", 200}});
  for (auto _ : state) {
    auto limit = args.int64("chunkLimit");
    auto per_char = args.int64("msPerChar");
    benchmark::DoNotOptimize(limit);
    benchmark::DoNotOptimize(per_char);
  }
}
BENCHMARK(BM_ReadArguments);

}  // namespace

BENCHMARK_MAIN();
