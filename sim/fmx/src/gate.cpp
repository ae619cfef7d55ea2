/*
 * Holds the name of each FM_ operation, a fault table that makes the nth later call of a named
 * operation return a host error code, and a trace log of operation calls with an optional sink.
 * Operations call takeFault while they work and emitTrace once their object locks are released.
 * Each table has its own mutex, and the atomic flags gTracing and gFaultsArmed can be read without
 * either lock. resetTestSupport returns tracing, the sink, the faults and the fired count to their
 * starting state.
 */
#include "gate.h"

#include <array>
#include <charconv>
#include <functional>
#include <mutex>

namespace fmsim {

std::atomic<bool> gTracing{false};
std::atomic<bool> gFaultsArmed{false};

namespace {

// Built from the FMSIM_OPERATIONS list and indexed by Op value, so operationName needs an op below
// Op::Count.
constexpr std::array<std::string_view, static_cast<size_t>(Op::Count)> kOperationNames = {
#define FMSIM_OP_NAME(name) "FM_" #name,
    FMSIM_OPERATIONS(FMSIM_OP_NAME)
#undef FMSIM_OP_NAME
};

struct Fault {
  uint32_t callsLeft = 0;  // 0: not armed
  int32_t code = 0;
};

// Faults are counted inside the operation they affect, under the table's own lock (taken last).
struct FaultTable {
  std::mutex mutex;
  std::array<Fault, static_cast<size_t>(Op::Count)> faults{};
  // Counts the entries whose callsLeft is nonzero; when it drops to zero, gFaultsArmed is cleared.
  uint32_t armedCount = 0;
  uint32_t fired = 0;
};

FaultTable& faultTable() {
  // Never deleted, so the table stays usable from other objects' destructors at process exit.
  static FaultTable* instance = new FaultTable();
  return *instance;
}

// The trace has a lock of its own: it is written after the object locks are released, so that a sink may
// call into the host.
struct TraceLog {
  std::mutex mutex;
  std::vector<TraceEntry> entries;
  std::function<void(const TraceEntry&)> sink;
};

TraceLog& traceLog() {
  static TraceLog* instance = new TraceLog();
  return *instance;
}

}  // namespace

std::string_view operationName(Op op) {
  return kOperationNames[static_cast<size_t>(op)];
}

// Counts down and returns the code only on the call that takes callsLeft to zero. Example: after
// armFault(name, 3, code), calls one and two return 0 (3 to 2, 2 to 1), call three returns code,
// and later calls return 0 because the fault is spent.
int32_t takeFault(Op op) {
  FaultTable& t = faultTable();
  std::lock_guard lock(t.mutex);
  Fault& fault = t.faults[static_cast<size_t>(op)];
  if (fault.callsLeft == 0) return 0;
  if (--fault.callsLeft != 0) return 0;
  ++t.fired;
  if (--t.armedCount == 0) gFaultsArmed.store(false);
  return fault.code;
}

void emitTrace(Op op, std::string operands, std::string result, int32_t code) {
  TraceEntry entry{std::string(operationName(op)), std::move(operands), std::move(result), code};
  std::function<void(const TraceEntry&)> sink;
  {
    TraceLog& log = traceLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    // Checked under the same lock setTracing takes, so once setTracing(false) returns, no new
    // entry is appended.
    if (!gTracing.load()) return;
    log.entries.push_back(entry);
    sink = log.sink;
  }
  // The sink is copied under the lock and called outside it, so it may call back into these
  // functions without deadlocking.
  if (sink) sink(entry);
}

std::string traceText(const void* pointer) {
  return pointer == nullptr ? "null" : hexAddress(pointer);
}
std::string traceText(bool value) {
  return value ? "true" : "false";
}
std::string traceText(int64_t value) {
  return std::to_string(value);
}
std::string traceText(uint64_t value) {
  return std::to_string(value);
}
std::string traceText(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  // If to_chars fails, the text is "?".
  return ec == std::errc() ? std::string(buffer, end) : "?";
}

void setTracing(bool on) {
  std::lock_guard<std::mutex> lock(traceLog().mutex);
  gTracing.store(on);
}

bool isTracing() {
  return gTracing.load();
}

void setTraceSink(std::function<void(const TraceEntry&)> sink) {
  std::lock_guard<std::mutex> lock(traceLog().mutex);
  traceLog().sink = std::move(sink);
}

std::vector<TraceEntry> traceEntries() {
  std::lock_guard<std::mutex> lock(traceLog().mutex);
  return traceLog().entries;
}

std::vector<std::string> traceOperations() {
  std::lock_guard<std::mutex> lock(traceLog().mutex);
  std::vector<std::string> names;
  names.reserve(traceLog().entries.size());
  for (const TraceEntry& e : traceLog().entries) names.push_back(e.operation);
  return names;
}

void clearTrace() {
  std::lock_guard<std::mutex> lock(traceLog().mutex);
  traceLog().entries.clear();
}

std::string formatTraceEntry(const TraceEntry& entry) {
  std::string text = entry.operation + "(" + entry.operands + ")";
  // An empty result and a zero code are left out, giving "FM_X(a)" or "FM_X(a) -> r [code 2]".
  if (!entry.result.empty()) text += " -> " + entry.result;
  if (entry.code != 0) text += " [code " + std::to_string(entry.code) + "]";
  return text;
}

bool armFault(std::string_view operation, uint32_t nthCall, int32_t code) {
  // Only an nth call of at least one and the two host error codes are accepted; an unknown
  // operation name also returns false.
  if (nthCall == 0 || (code != kHostErrorOutOfMemory && code != kHostErrorFailure)) return false;
  for (size_t i = 0; i < kOperationNames.size(); ++i) {
    if (kOperationNames[i] != operation) continue;
    FaultTable& t = faultTable();
    std::lock_guard lock(t.mutex);
    // Re-arming an operation that is already armed replaces its count and code without counting it
    // twice.
    if (t.faults[i].callsLeft == 0) ++t.armedCount;
    t.faults[i] = Fault{nthCall, code};
    gFaultsArmed.store(true);
    return true;
  }
  return false;
}

void disarmFaults() {
  FaultTable& t = faultTable();
  std::lock_guard lock(t.mutex);
  // The fired count is kept here; resetTestSupport zeroes it separately.
  t.faults.fill(Fault{});
  t.armedCount = 0;
  gFaultsArmed.store(false);
}

uint32_t firedFaultCount() {
  FaultTable& t = faultTable();
  std::lock_guard lock(t.mutex);
  return t.fired;
}

std::vector<std::string> operationNames() {
  return {kOperationNames.begin(), kOperationNames.end()};
}

void resetTestSupport() {
  {
    std::lock_guard<std::mutex> lock(traceLog().mutex);
    gTracing.store(false);
    traceLog().entries.clear();
    traceLog().sink = nullptr;
  }
  disarmFaults();
  {
    FaultTable& t = faultTable();
    std::lock_guard lock(t.mutex);
    t.fired = 0;
  }
  freeQuarantine();
}

}  // namespace fmsim
