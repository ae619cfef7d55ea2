// The plug-in's calls on many host threads, as FileMaker Server makes them: one call on FileMaker's own
// thread against the same call on another host thread, and the throughput of 1, 2, 8 and 32 host threads
// calling at once. Ends with the ratios the project holds itself to. Run by scripts/bench after the
// single-threaded benchmarks; a process of its own, so that its threads and its VM see nothing else.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench_host.h"
#include "bench_support.h"
#include "fmsim/calculation.h"
#include "fmsim/desktop_setup.h"
#include "fmsim/host_driver.h"
#include "fmsim/test_support.h"
#include "fmsim/values.h"
#include "fmx/fmx_extern.h"
#include "simdesktop/windows.h"

namespace xplug::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kRepetitions = 5;
// The throughput runs are short and this machine's speed moves by a tenth from one moment to the next,
// so their medians take more of them, interleaved with the other counts' runs.
constexpr int kThroughputRepetitions = 11;
// Calls in one run, shared among its host threads: long enough that a run is not
// decided by where the system happens to put the threads in its first milliseconds.
constexpr int64_t kCallsPerRun = 200000;
constexpr int kThreadCounts[] = {1, 2, 8, 32};
// Calls a host thread takes at a time from a run's calls: a few tens of microseconds of work, so that
// taking them is no measurable part of it and the threads end a run within one batch of each other.
constexpr int64_t kBatch = 64;

struct Session {
  fs::path root;
  fmsim::HostDriver host;
  fmsim::RegisteredFunction version;
  std::string setupError;
};
Session* session = nullptr;

bool startSession(Session& s) {
  if (!prepareBenchHost("xplug-threads-bench", u"FileMaker Server - Bench", XPLUG_JAVA_HOME, s.root,
                        s.setupError))
    return false;
  StdoutRedirect quiet(s.root / "module-output.log");
  if (!s.host.load(benchedModule(XPLUG_EXAMPLE_MODULE), s.setupError)) return false;
  if (s.host.startup(kFmxAppServer) != 0) {
    s.setupError = "the example plug-in did not start; see " + (s.root / "module-output.log").string();
    return false;
  }
  for (const fmsim::RegisteredFunction& function : fmsim::registeredFunctions()) {
    if (function.name == u"XPEx_Version") s.version = function;
  }
  if (s.version.callback == nullptr) {
    s.setupError = "XPEx_Version is not registered";
    return false;
  }
  return true;
}

// A host thread's own environment, parameters and result, as each of FileMaker Server's threads
// evaluates in an environment of its own.
class ThreadCalls {
 public:
  ThreadCalls()
      : env_(fmsim::makeExprEnv()), parameters_(fmsim::makeDataVect({})), result_(fmsim::makeEmptyData()) {
    fmsim::fmsimCurrentEnvironment(env_);
  }
  ThreadCalls(const ThreadCalls&) = delete;
  ThreadCalls& operator=(const ThreadCalls&) = delete;
  ~ThreadCalls() {
    fmsim::deleteData(result_);
    fmsim::deleteDataVect(parameters_);
    fmsim::deleteExprEnv(env_);
  }
  // `calls` calls of XPEx_Version; returns those that failed.
  int64_t call(int64_t calls) {
    int64_t failed = 0;
    for (int64_t i = 0; i < calls; ++i) {
      if (fmsim::callFunction(session->version, env_, parameters_, result_) != 0) ++failed;
    }
    return failed;
  }

 private:
  FmxExprEnv* env_;
  FmxDataVect* parameters_;
  FmxData* result_;
};

int64_t callOnThisThread(int64_t calls) {
  ThreadCalls thread;
  return thread.call(calls);
}

// Host threads that live as long as the benchmark of their count, as a server's threads outlive its
// calls: each is attached to the VM by a first call when it starts, and then waits for rounds of calls.
// So a round's time is that of the calls alone, not of starting threads and attaching them.
class HostThreads {
 public:
  explicit HostThreads(int count) {
    for (int t = 0; t < count; ++t) threads_.emplace_back([this] { serve(); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_ == threads_.size(); });
  }
  HostThreads(const HostThreads&) = delete;
  HostThreads& operator=(const HostThreads&) = delete;
  ~HostThreads() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  // Lets the threads make `calls` calls between them, each taking the next batch while any are left, as
  // a server's threads take the next request; returns the nanoseconds until the last call is done. A
  // fixed share per thread would time the thread the system happened to hold back most, with the other
  // processor idle meanwhile, rather than the calls the threads can make together.
  int64_t round(int64_t calls) {
    std::unique_lock lock(mutex_);
    left_.store(calls);
    busy_ = threads_.size();
    ++round_;
    const int64_t start = nowNanoseconds();
    changed_.notify_all();
    changed_.wait(lock, [&] { return busy_ == 0; });
    return nowNanoseconds() - start;
  }
  int64_t failed() const { return failed_.load(); }

 private:
  void serve() {
    ThreadCalls calls;
    failed_ += calls.call(1);
    uint64_t done = 0;
    std::unique_lock lock(mutex_);
    ++started_;
    changed_.notify_all();
    for (;;) {
      changed_.wait(lock, [&] { return ending_ || round_ != done; });
      if (ending_) return;
      done = round_;
      lock.unlock();
      for (int64_t left; (left = left_.fetch_sub(kBatch, std::memory_order_relaxed)) > 0;)
        failed_ += calls.call(std::min(kBatch, left));
      lock.lock();
      if (--busy_ == 0) changed_.notify_all();
    }
  }

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t started_ = 0;
  size_t busy_ = 0;
  uint64_t round_ = 0;
  std::atomic<int64_t> left_{0};
  bool ending_ = false;
  std::atomic<int64_t> failed_{0};
};

// One call on FileMaker's thread, which start-up left attached to the VM.
void mainThreadCall(benchmark::State& state) {
  FmxExprEnv* env = fmsim::makeExprEnv();
  FmxDataVect* parameters = fmsim::makeDataVect({});
  FmxData* result = fmsim::makeEmptyData();
  int64_t failed = 0;
  for (auto _ : state) {
    if (fmsim::callFunction(session->version, env, parameters, result) != 0) ++failed;
  }
  if (failed > 0) state.SkipWithError("calls failed");
  fmsim::deleteData(result);
  fmsim::deleteDataVect(parameters);
  fmsim::deleteExprEnv(env);
}

// The same call on one host thread that is not FileMaker's: a thread that makes many calls, so the time
// per call is the run's span over its calls. The thread is new to the VM at its first call.
void otherThreadCall(benchmark::State& state) {
  int64_t failed = 0;
  for (auto _ : state) {
    const int64_t start = nowNanoseconds();
    std::thread host([&] { failed += callOnThisThread(kCallsPerRun); });
    host.join();
    state.SetIterationTime(static_cast<double>(nowNanoseconds() - start) / 1e9 / kCallsPerRun);
  }
  if (failed > 0) state.SkipWithError("calls failed");
}

// N host threads calling at once; the time is that of all their calls, from the moment they are let go
// together until the last one is done, so items per second is the plug-in's throughput. The threads of
// each count are started once and kept for all repetitions (ended before the host shuts down).
std::map<int, std::unique_ptr<HostThreads>> hostThreads;

HostThreads& hostThreadsOf(int count) {
  std::unique_ptr<HostThreads>& threads = hostThreads[count];
  if (threads == nullptr) threads = std::make_unique<HostThreads>(count);
  return *threads;
}

void hostThreadsThroughput(benchmark::State& state) {
  HostThreads& threads = hostThreadsOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.SetIterationTime(static_cast<double>(threads.round(kCallsPerRun)) / 1e9);
  }
  if (threads.failed() > 0) state.SkipWithError("calls failed");
  state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}

// The counter of a cycle's ratio of `count` threads' throughput to `base` threads'.
std::string scalingCounter(int count, int base) {
  return std::to_string(count) + "_against_" + std::to_string(base);
}

// One round of each thread count per cycle, in an order drawn anew for each cycle, and the ratios of
// their throughputs within the cycle. This machine's speed drifts by a tenth and more over seconds, even
// for programs that share nothing, so throughputs measured far apart compare the machine's moments as
// much as the thread counts; rounds a fraction of a second apart see nearly the same machine, and the
// median of the cycles' ratios is what the targets read.
void threadsScaling(benchmark::State& state) {
  std::vector<int> order(std::begin(kThreadCounts), std::end(kThreadCounts));
  std::minstd_rand shuffling(static_cast<unsigned>(nowNanoseconds()));
  std::map<int, int64_t> nanoseconds;
  int64_t failed = 0;
  for (auto _ : state) {
    std::shuffle(order.begin(), order.end(), shuffling);
    for (int count : order) nanoseconds[count] = hostThreadsOf(count).round(kCallsPerRun);
  }
  for (int count : kThreadCounts) failed += hostThreadsOf(count).failed();
  if (failed > 0) state.SkipWithError("calls failed");
  // Equal calls in every round, so the ratio of throughputs is the inverse ratio of times.
  auto ratio = [&](int count, int base) {
    return static_cast<double>(nanoseconds[base]) / static_cast<double>(nanoseconds[count]);
  };
  state.counters[scalingCounter(2, 1)] = ratio(2, 1);
  for (int count : {8, 32}) {
    state.counters[scalingCounter(count, 2)] = ratio(count, 2);
    state.counters[scalingCounter(count, 1)] = ratio(count, 1);
  }
}

// The console table, then the threads targets from the medians of this run.
class ThreadsReporter : public benchmark::ConsoleReporter {
 public:
  ThreadsReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      const std::string name = run.benchmark_name();
      if (run.error_occurred) {
        failed_.push_back(name);
        continue;
      }
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      const benchmark::BenchmarkName& named = run.run_name;
      const std::string base = named.function_name + (named.args.empty() ? "" : "/" + named.args);
      seconds_[base] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (auto items = run.counters.find("items_per_second"); items != run.counters.end()) {
        throughput_[base] = items->second;
      }
      for (const auto& [counter, value] : run.counters) scaling_[counter] = value;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nThreads targets (medians of this run)\n");
    auto mainCall = find(seconds_, "threads/main_thread_call");
    auto otherCall = find(seconds_, "threads/other_thread_call");
    if (mainCall && otherCall) {
      const double ratio = *otherCall / *mainCall;
      target("a call on another host thread against FileMaker's", ratio <= 1.3,
             formatted("%.2fx (%.0f ns / %.0f ns; at most 1.3x)", ratio, *otherCall * 1e9, *mainCall * 1e9));
    }
    // Two threads fill this machine's two processors; more threads must not take throughput away from
    // what two give (the contention a server's many threads would otherwise bring).
    auto perSecond = [&](int count) {
      return find(throughput_, "threads/host_threads/" + std::to_string(count)).value_or(0.0);
    };
    for (auto [count, base, wanted] : {std::tuple{2, 1, 1.7}, {8, 2, 1.0}, {32, 2, 1.0}}) {
      auto ratio = find(scaling_, scalingCounter(count, base));
      if (!ratio) continue;
      // Beside the target, what more threads give against one (2x would be these two processors in full).
      std::string againstOne;
      if (auto one = find(scaling_, scalingCounter(count, 1)); one && base != 1)
        againstOne = formatted("; %.2fx one thread's", *one);
      target(formatted("throughput of %d host threads against %s", count, base == 1 ? "one" : "2").c_str(),
             *ratio >= wanted,
             formatted("%.2fx (at least %.1fx; median of the cycles' ratios%s; %.0f / %.0f calls per second)",
                       *ratio, wanted, againstOne.c_str(), perSecond(count), perSecond(base)));
    }
    for (const std::string& name : failed_)
      std::printf("  FAILED  %s did not run to the end\n", name.c_str());
    std::fflush(stdout);
  }

 private:
  static std::optional<double> find(const std::map<std::string, double>& values, const std::string& name) {
    return valueNamed(values, name);
  }

  static void target(const char* what, bool met, const std::string& detail) {
    printTarget(what, met, detail, 52);
  }

  std::map<std::string, double> seconds_;
  std::map<std::string, double> throughput_;
  std::map<std::string, double> scaling_;
  std::vector<std::string> failed_;
};

void registerBenchmarks() {
  benchmark::RegisterBenchmark("threads/main_thread_call", mainThreadCall)
      ->Repetitions(kRepetitions)
      ->ReportAggregatesOnly()
      ->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("threads/other_thread_call", otherThreadCall)
      ->Iterations(1)
      ->Repetitions(kRepetitions)
      ->ReportAggregatesOnly()
      ->UseManualTime()
      ->Unit(benchmark::kNanosecond);
  auto* throughput = benchmark::RegisterBenchmark("threads/host_threads", hostThreadsThroughput);
  for (int count : kThreadCounts) throughput->Arg(count);
  throughput->Iterations(1)
      ->Repetitions(kThroughputRepetitions)
      ->ReportAggregatesOnly()
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("threads/scaling", threadsScaling)
      ->Iterations(1)
      ->Repetitions(kThroughputRepetitions)
      ->ReportAggregatesOnly()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace xplug::bench

int main(int argc, char** argv) {
  using namespace xplug::bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  static Session s;
  session = &s;
  if (!startSession(s)) {
    std::fprintf(stderr, "xplug_threads_bench: %s\n", s.setupError.c_str());
    return 1;
  }
  registerBenchmarks();
  ThreadsReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  hostThreads.clear();
  {
    StdoutRedirect quiet(s.root / "module-output.log");
    s.host.shutdown();
  }
  std::error_code ignored;
  fs::remove_all(s.root, ignored);
  return 0;
}
