#include "objects.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace fmsim {
namespace {

// On 64-bit builds an address never comes back (placement.h), so the quarantine only remembers what
// died, for the report: the newest deletions with their kinds, a few megabytes at most. On 32-bit builds
// it also keeps the dead objects' memory, so that their addresses are not reused soon: a few tens of
// megabytes at most, and far more deletions than any handle a plug-in keeps by mistake outlives in
// practice. An address older than that may be reused there. The limit is the shards' together.
constexpr size_t kQuarantineLimit = 65536 / kShardCount;
constexpr size_t kDeadReportLimit = 10000;

// A deleted object, with the addresses that died with it (its own and those of its handed-out views)
// and their kinds, for the dead-object report; on 32-bit builds also its memory, held until the block
// leaves the quarantine.
struct QuarantinedBlock {
  void* memory = nullptr;
  std::array<const void*, 7> addresses{};
  std::array<ObjectKind, 7> kinds{};
  uint8_t count = 0;
  void add(const HostObject* object) {
    addresses[count] = object;
    kinds[count] = object->kind;
    ++count;
  }
};

// One shard of the table: the objects alive in its memory, their counts and its deleted ones. Apart
// from the next shard's, so that two threads' shards share no cache line.
struct alignas(64) Shard {
  HostMutex mutex;
  std::unordered_map<const void*, HostObject*> live;
  std::array<int64_t, kObjectKindCount> counts{};
  std::array<int64_t, kObjectKindCount> pluginCounts{};
  std::deque<QuarantinedBlock> quarantine;
};

// What is not one shard's: the reports, the host context. Each has a lock that is taken last, with or
// without shards held, and under which nothing else is taken.
struct HostState {
  std::mutex reportsMutex;
  std::vector<DeadObjectReport> deadReports;
  std::mutex contextMutex;
  HostContext context;
  int16_t currentEnvironmentFailure = 0;
};

// What the host keeps per thread, in one place: each thread-local the library reaches costs a call.
struct ThisThread {
  ObjectsLock* lock = nullptr;
  int homeShard = -1;  // taken as the thread first reaches objects
  bool pluginMade = false;
};
thread_local ThisThread tThread;

// How many live threads have each shard as their own. A thread takes the shard fewest threads have, and
// gives it back when it ends: the shards in use follow how many threads run at once, not how many came
// and went (a server starts threads all the time), so their memory stays what those threads need.
std::array<std::atomic<int>, kShardCount> shardUsers{};

struct ShardLease {
  int shard = -1;
  ~ShardLease() {
    if (shard >= 0) shardUsers[static_cast<size_t>(shard)].fetch_sub(1, std::memory_order_relaxed);
  }
};
thread_local ShardLease tShardLease;

int takeLeastUsedShard() {
  for (;;) {
    int chosen = 0;
    int users = shardUsers[0].load(std::memory_order_relaxed);
    for (int index = 1; index < kShardCount && users > 0; ++index) {
      const int those = shardUsers[static_cast<size_t>(index)].load(std::memory_order_relaxed);
      if (those < users) {
        chosen = index;
        users = those;
      }
    }
    // Another thread starting at the same moment may have taken it: then the choice is made again.
    if (shardUsers[static_cast<size_t>(chosen)].compare_exchange_strong(users, users + 1,
                                                                        std::memory_order_relaxed)) {
      return chosen;
    }
  }
}

Shard& shard(int index) {
  // Never destroyed: plug-in threads may still call in while the process exits.
  static Shard* shards = new Shard[kShardCount];
  return shards[index];
}

HostState& state() {
  static HostState* instance = new HostState();
  return *instance;
}

// The shard of an object's address (its memory's). Objects are only ever in shard memory.
Shard& shardOf(const HostObject* object) {
  return shard(shardOfAddress(object));
}

void evictOldestLocked(Shard& s) {
  HostObject::operator delete(s.quarantine.front().memory);
  s.quarantine.pop_front();
}

std::string describeKind(ObjectKind kind) {
  return std::string(objectKindName(kind));
}

// Only on the error path, with the address's shard held: its quarantine is searched, newest first,
// instead of keeping an index of deleted addresses that every delete would have to maintain.
std::string whyNotAlive(const Shard& s, const void* address) {
  for (auto block = s.quarantine.rbegin(); block != s.quarantine.rend(); ++block) {
    for (uint8_t i = 0; i < block->count; ++i) {
      if (block->addresses[i] == address) return "deleted " + describeKind(block->kinds[i]);
    }
  }
  // Addresses are never reused on 64-bit builds: one among the objects' memory died long ago.
  if (wasObjectMemory(address)) return "deleted object (too long ago to tell its kind)";
  return "never created";
}

}  // namespace

std::string hexAddress(const void* address) {
  static constexpr char kDigits[] = "0123456789abcdef";
  uintptr_t value = reinterpret_cast<uintptr_t>(address);
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return "0x" + text;
}

std::string_view objectKindName(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::QuadChar:
      return "QuadChar";
    case ObjectKind::FixPt:
      return "FixPt";
    case ObjectKind::Text:
      return "Text";
    case ObjectKind::Color:
      return "Color";
    case ObjectKind::CharacterStyle:
      return "CharacterStyle";
    case ObjectKind::Locale:
      return "Locale";
    case ObjectKind::Data:
      return "Data";
    case ObjectKind::DataVect:
      return "DataVect";
    case ObjectKind::DateTime:
      return "DateTime";
    case ObjectKind::BinaryData:
      return "BinaryData";
    case ObjectKind::ExprEnv:
      return "ExprEnv";
  }
  return "?";
}

DataObject::DataObject() : HostObject(ObjectKind::Data) {
  textView.owner = this;
  numberView.owner = this;
  dateView.owner = this;
  timeStampView.owner = this;
  binaryView.owner = this;
  locale.owner = this;
}

HostObject* DataObject::view(int bit) {
  HostObject* views[] = {&textView, &numberView, &dateView, &timeStampView, &binaryView, &locale};
  return views[bit];
}

void DataObject::refreshViews() {
  if (handedOutViews & (1 << kTextView)) {
    if (value.type == kFmxTypeText && !value.isError) {
      textView.show(&value.text);
    } else {
      textView.hold(asText(value));
    }
  }
  if (handedOutViews & (1 << kNumberView)) numberView.set(asNumber(value).value_or(Decimal()));
  if (handedOutViews & (1 << kDateView)) dateView.micros = asDateMicros(value);
  if (handedOutViews & (1 << kTimeStampView)) timeStampView.micros = asTimeStampMicros(value);
  if (handedOutViews & (1 << kBinaryView)) {
    if (value.type == kFmxTypeBinary && !value.isError) {
      binaryView.show(&value.streams);
    } else {
      binaryView.hold(asStreams(value));
    }
  }
}

void setValueLocked(DataObject* data, Value value) {
  data->value = std::move(value);
  data->refreshViews();
}

// Tells the processor that this thread is only waiting, so that its spin neither floods the memory system
// nor starves the other hardware thread of its core.
inline void cpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

void HostMutex::lock() noexcept {
  // About a microsecond of tries: longer than the lock is held, shorter than a sleep and a wake.
  constexpr int kTries = 64;
  for (int tried = 0; tried < kTries; ++tried) {
    if (mutex_.try_lock()) return;
    cpuRelax();
  }
  mutex_.lock();
}

ObjectsLock::ObjectsLock() {
  ThisThread& thread = tThread;
  if (thread.lock != nullptr) {
    // The thread would wait for itself.
    std::fputs("fmsim: internal error: a thread took the object locks twice\n", stderr);
    std::abort();
  }
  if (thread.homeShard < 0) {
    thread.homeShard = takeLeastUsedShard();
    tShardLease.shard = thread.homeShard;
  }
  home_ = thread.homeShard;
  shard(home_).mutex.lock();
  held_ = uint64_t{1} << home_;
  thread.lock = this;
}

ObjectsLock::~ObjectsLock() {
  unlockAll();
  tThread.lock = nullptr;
}

ObjectsLock& ObjectsLock::current() {
  return *tThread.lock;
}

void ObjectsLock::unlockAll() noexcept {
  for (uint64_t rest = held_; rest != 0; rest &= rest - 1) shard(std::countr_zero(rest)).mutex.unlock();
}

void ObjectsLock::lockInOrder() {
  for (uint64_t rest = held_; rest != 0; rest &= rest - 1) shard(std::countr_zero(rest)).mutex.lock();
}

bool ObjectsLock::hold(int index, std::string_view operation) {
  const uint64_t bit = uint64_t{1} << index;
  if (broken_) return false;
  if (held_ & bit) return true;
  // Taken in ascending order, a shard can be waited for; out of order, only tried.
  if (held_ < bit) {
    shard(index).mutex.lock();
    held_ |= bit;
    return true;
  }
  if (shard(index).mutex.try_lock()) {
    held_ |= bit;
    return true;
  }
  unlockAll();
  held_ |= bit;
  lockInOrder();
  // While nothing was held, another thread may have deleted what this one had found. (No operation has
  // more operands than are remembered; beyond them nothing could be checked.)
  if (foundTooMany_) {
    recordDeadObject(operation, nullptr,
                     "more objects in use than can be checked after waiting for another thread");
    broken_ = true;
  }
  for (size_t i = 0; i < foundCount_; ++i) {
    const HostObject* object = found_[i];
    const Shard& s = shardOf(object);
    if (s.live.find(object) == s.live.end()) {
      recordDeadObject(operation, object, whyNotAlive(s, object) + " by another thread during the call");
      broken_ = true;
    }
  }
  return !broken_;
}

void ObjectsLock::found(const HostObject* object) {
  for (size_t i = 0; i < foundCount_; ++i) {
    if (found_[i] == object) return;
  }
  if (foundCount_ == kFoundLimit) {
    foundTooMany_ = true;
    return;
  }
  found_[foundCount_++] = object;
}

void ObjectsLock::forget(const void* address) {
  for (size_t i = 0; i < foundCount_; ++i) {
    if (found_[i] != address) continue;
    found_[i] = found_[--foundCount_];
    return;
  }
}

int creationShardLocked(const HostObject* owner) {
  return owner != nullptr ? shardOfAddress(owner) : ObjectsLock::current().homeShard();
}

void registerLocked(std::unique_ptr<HostObject> object) {
  HostObject* raw = object.get();
  Shard& t = shardOf(raw);
  t.live.emplace(raw, raw);
  object.release();
  if (raw->owner == nullptr) {
    ++t.counts[static_cast<size_t>(raw->kind)];
    if (tThread.pluginMade) {
      raw->pluginMade = true;
      ++t.pluginCounts[static_cast<size_t>(raw->kind)];
    }
  }
}

PluginMadeScope::PluginMadeScope() : outer_(tThread.pluginMade) {
  tThread.pluginMade = true;
}

PluginMadeScope::~PluginMadeScope() {
  tThread.pluginMade = outer_;
}

void registerViewLocked(DataObject* data, HostObject* view, int bit) {
  if (data->handedOutViews & (1 << bit)) return;
  shardOf(data).live.emplace(view, view);
  data->handedOutViews = static_cast<uint8_t>(data->handedOutViews | (1 << bit));
  data->refreshViews();
}

void destroyLocked(HostObject* object) {
  Shard& t = shardOf(object);
  QuarantinedBlock block;
  block.add(object);
  if (object->kind == ObjectKind::Data) {
    auto* data = static_cast<DataObject*>(object);
    for (int bit = 0; bit <= kLocaleView; ++bit) {
      if (data->handedOutViews & (1 << bit)) block.add(data->view(bit));
    }
  } else if (object->kind == ObjectKind::DataVect) {
    // The elements are in their vector's shard.
    for (DataObject* item : static_cast<DataVectObject*>(object)->items) destroyLocked(item);
  }
  ObjectsLock& lock = ObjectsLock::current();
  for (uint8_t i = 0; i < block.count; ++i) {
    t.live.erase(block.addresses[i]);
    lock.forget(block.addresses[i]);
  }
  if (object->owner == nullptr) --t.counts[static_cast<size_t>(object->kind)];
  if (object->pluginMade) --t.pluginCounts[static_cast<size_t>(object->kind)];
  void* memory = dynamic_cast<void*>(object);
  object->~HostObject();
  if constexpr (kAddressesNeverReused) {
    HostObject::operator delete(memory);
  } else {
    block.memory = memory;
  }
  t.quarantine.push_back(std::move(block));
  if (t.quarantine.size() > kQuarantineLimit) evictOldestLocked(t);
}

HostObject* findLocked(const void* address, ObjectKind kind, Access access, std::string_view operation) {
  if (address == nullptr) {
    recordDeadObject(operation, address, "null");
    return nullptr;
  }
  const int index = shardOfAddress(address);
  if (index < 0) {
    recordDeadObject(operation, address, "never created");
    return nullptr;
  }
  ObjectsLock& lock = ObjectsLock::current();
  if (!lock.hold(index, operation)) return nullptr;
  Shard& t = shard(index);
  auto found = t.live.find(address);
  if (found == t.live.end()) {
    recordDeadObject(operation, address, whyNotAlive(t, address));
    return nullptr;
  }
  HostObject* object = found->second;
  if (object->kind != kind) {
    recordDeadObject(operation, address,
                     "wrong kind (" + describeKind(object->kind) + ", expected " + describeKind(kind) + ")");
    return nullptr;
  }
  if (access != Access::Read && object->owner != nullptr) {
    recordDeadObject(operation, address,
                     std::string(access == Access::Write ? "read-only" : "not deletable") + ": owned by " +
                         describeKind(object->owner->kind) + " " + hexAddress(object->owner));
    return nullptr;
  }
  lock.found(object);
  return object;
}

HostContext hostContext() {
  HostState& h = state();
  std::lock_guard lock(h.contextMutex);
  return h.context;
}

void setHostContext(const HostContext& context) {
  HostState& h = state();
  std::lock_guard lock(h.contextMutex);
  h.context = context;
}

int16_t currentEnvironmentFailure() {
  HostState& h = state();
  std::lock_guard lock(h.contextMutex);
  return h.currentEnvironmentFailure;
}

void setCurrentEnvironmentFailure(int16_t code) {
  HostState& h = state();
  std::lock_guard lock(h.contextMutex);
  h.currentEnvironmentFailure = code;
}

void recordDeadObject(std::string_view operation, const void* address, std::string reason) {
  HostState& h = state();
  std::lock_guard lock(h.reportsMutex);
  if (h.deadReports.size() >= kDeadReportLimit) return;
  h.deadReports.push_back(DeadObjectReport{std::string(operation), address, std::move(reason)});
}

namespace {

// Runs `work(Shard&)` on every shard in turn, each under its lock; on a thread that holds no
// ObjectsLock.
template <class Work>
void forEachShard(Work&& work) {
  for (int index = 0; index < kShardCount; ++index) {
    Shard& s = shard(index);
    std::lock_guard lock(s.mutex);
    work(s);
  }
}

using KindCounts = std::array<int64_t, kObjectKindCount>;

void addCounts(KindCounts& total, const KindCounts& counts) {
  for (size_t kind = 0; kind < total.size(); ++kind) total[kind] += counts[kind];
}

KindCounts pluginCountsByKind() {
  KindCounts total{};
  forEachShard([&](Shard& s) { addCounts(total, s.pluginCounts); });
  return total;
}

// "2 Text, 1 Data": the plug-in's own objects alive, by kind; empty when there are none.
std::string pluginLiveSummary(const KindCounts& counts) {
  std::string summary;
  for (int kind = 0; kind < kObjectKindCount; ++kind) {
    int64_t count = counts[static_cast<size_t>(kind)];
    if (count == 0) continue;
    if (!summary.empty()) summary += ", ";
    summary += std::to_string(count) + " " + describeKind(static_cast<ObjectKind>(kind));
  }
  return summary;
}

}  // namespace

void freeQuarantine() {
  forEachShard([](Shard& s) {
    while (!s.quarantine.empty()) evictOldestLocked(s);
  });
}

int64_t pluginLiveCount() {
  int64_t total = 0;
  for (int64_t count : pluginCountsByKind()) total += count;
  return total;
}

bool recordObjectsLeftAlive(std::string_view when) {
  std::string summary = pluginLiveSummary(pluginCountsByKind());
  if (summary.empty()) return false;
  recordDeadObject(when, nullptr, "left alive: " + summary);
  return true;
}

void recordMisuse(std::string_view operation, std::string reason) {
  recordDeadObject(operation, nullptr, std::move(reason));
}

std::string takeObjectsLeftAlive() {
  KindCounts total{};
  forEachShard([&](Shard& s) {
    addCounts(total, s.pluginCounts);
    for (auto& [address, object] : s.live) object->pluginMade = false;
    s.pluginCounts.fill(0);
  });
  return pluginLiveSummary(total);
}

std::vector<DeadObjectReport> takeDeadObjectReports() {
  HostState& h = state();
  std::lock_guard lock(h.reportsMutex);
  std::vector<DeadObjectReport> reports;
  reports.swap(h.deadReports);
  return reports;
}

std::string formatDeadObjectReport(const DeadObjectReport& report) {
  // Reports about no object in particular (a leak, a buffer the plug-in overran) name no address.
  if (report.address == nullptr && report.reason != "null") return report.operation + ": " + report.reason;
  return report.operation + " on " + (report.address ? hexAddress(report.address) : std::string("null")) +
         ": " + report.reason;
}

int64_t liveCount(ObjectKind kind) {
  int64_t total = 0;
  forEachShard([&](Shard& s) { total += s.counts[static_cast<size_t>(kind)]; });
  return total;
}

int64_t totalLiveCount() {
  int64_t total = 0;
  forEachShard([&](Shard& s) {
    for (int64_t count : s.counts) total += count;
  });
  return total;
}

std::vector<DeadObjectReport> deadObjectReports() {
  HostState& h = state();
  std::lock_guard lock(h.reportsMutex);
  return h.deadReports;
}

void clearDeadObjectReports() {
  HostState& h = state();
  std::lock_guard lock(h.reportsMutex);
  h.deadReports.clear();
}

}  // namespace fmsim
