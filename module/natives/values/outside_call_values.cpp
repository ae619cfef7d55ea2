/*
 * Tracks host objects that Java owns outside calls and deletes them later. Registering lists an
 * object under a new id as open. Releasing moves it from that list to a per-kind queue without
 * calling the host, and a thread that may call the host later drains the queue. aliveCount counts
 * open plus queued objects, and queuedCount lets the end of a call check the queue with one load.
 * Every host delete runs after the lock is released.
 */
#include "natives/values/outside_call_values.h"

#include <array>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fmx/fmx_calls.h"
#include "log/plugin_log.h"
#include "natives/values/host_objects.h"
#include "session/never_destroyed.h"

namespace xplug {

namespace {

// What a later delete needs: the object and which host delete function takes it.
struct ListedValue {
  void* object;
  HostValueKind kind;
};

// indexOf casts the enum straight to an index, so the four kinds 0 to 3 must all fit this size.
constexpr std::size_t kKindCount = 4;

// One mutex guards both the open values and the queue; it is never held while the host runs, so that
// Java threads releasing values never wait for a delete.
struct OutsideCallRegistry {
  std::mutex guard;
  uint64_t nextId = 1;
  std::unordered_map<uint64_t, ListedValue> open;
  std::array<std::vector<void*>, kKindCount> queued;
  // Equals the sum of the queue sizes, so deletionsQueued can read it without taking the lock.
  std::atomic<std::size_t> queuedCount{0};
  // Open entries plus queued objects; it drops only when an object leaves for deletion.
  std::atomic<std::size_t> aliveCount{0};
};

// Never destroyed: Java threads may release values while the process exits.
OutsideCallRegistry& registry() {
  static NeverDestroyed<OutsideCallRegistry> instance;
  return *instance;
}

std::size_t indexOf(HostValueKind kind) noexcept {
  return static_cast<std::size_t>(kind);
}

const char* kindName(HostValueKind kind) noexcept {
  switch (kind) {
    case HostValueKind::text:
      return "text";
    case HostValueKind::binaryData:
      return "container data";
    case HostValueKind::data:
      return "data value";
    case HostValueKind::characterStyle:
      return "character style";
  }
  // Reached only for a value outside the four listed kinds.
  return "value";
}

void hostDelete(void* object, HostValueKind kind, HostErrorRecord* record) noexcept {
  switch (kind) {
    case HostValueKind::text:
      FM_Text_Delete(static_cast<FmxText*>(object), record);
      break;
    case HostValueKind::binaryData:
      FM_BinaryData_Delete(static_cast<FmxBinaryData*>(object), record);
      break;
    case HostValueKind::data:
      FM_Data_Delete(static_cast<FmxData*>(object), record);
      break;
    case HostValueKind::characterStyle:
      FM_CharacterStyle_Delete(static_cast<FmxCharacterStyle*>(object), record);
      break;
  }
}

void deleteLogged(void* object, HostValueKind kind) noexcept {
  HostErrorRecord record = freshHostErrorRecord();
  hostDelete(object, kind, &record);
  // Any other error code passes without a log line.
  if (record.code == kHostErrorOutOfMemory || record.code == kHostErrorFailure) {
    logMessage("Deleting a %s that Java no longer uses failed with host error %d; FileMaker keeps it\n",
               kindName(kind), static_cast<int>(record.code));
  }
}

// The last queued object of a kind, taken out of the queue; null when there is none.
void* takeQueued(HostValueKind kind) noexcept {
  OutsideCallRegistry& r = registry();
  std::lock_guard<std::mutex> lock(r.guard);
  std::vector<void*>& queue = r.queued[indexOf(kind)];
  if (queue.empty()) return nullptr;
  void* object = queue.back();
  queue.pop_back();
  // Both counters drop before the host delete, so an object whose delete fails is no longer
  // counted.
  r.queuedCount.fetch_sub(1);
  r.aliveCount.fetch_sub(1);
  return object;
}

}  // namespace

uint64_t registerOutsideCallValue(void* object, HostValueKind kind) {
  OutsideCallRegistry& r = registry();
  std::lock_guard<std::mutex> lock(r.guard);
  // Starts at 1 and only grows, so 0 is never handed out and an id is never reused.
  const uint64_t id = r.nextId++;
  r.open.emplace(id, ListedValue{object, kind});
  r.aliveCount.fetch_add(1);
  return id;
}

void releaseOutsideCallValue(uint64_t id) noexcept {
  OutsideCallRegistry& r = registry();
  ListedValue value{};
  {
    std::lock_guard<std::mutex> lock(r.guard);
    auto found = r.open.find(id);
    // An id that was released before or swept at shutdown lands here and does nothing.
    if (found == r.open.end()) return;
    value = found->second;
    try {
      // Room first, so that a failure leaves the value listed as open rather than lost.
      std::vector<void*>& queue = r.queued[indexOf(value.kind)];
      queue.reserve(queue.size() + 1);
      queue.push_back(value.object);
      // aliveCount stays as it is, because a value moving from open to queued is still alive.
      r.open.erase(found);
      r.queuedCount.fetch_add(1);
      return;
    } catch (...) {
      // Nothing could be queued, so the value is unlisted here and deleted once the lock is gone.
      r.open.erase(found);
      r.aliveCount.fetch_sub(1);
    }
  }
  // No room to queue it: the releasing thread deletes it itself rather than leaking it.
  deleteLogged(value.object, value.kind);
}

void queueForDeletion(void* object, HostValueKind kind) noexcept {
  if (object == nullptr) return;
  OutsideCallRegistry& r = registry();
  {
    std::lock_guard<std::mutex> lock(r.guard);
    try {
      r.queued[indexOf(kind)].push_back(object);
      r.queuedCount.fetch_add(1);
      // The object was never listed as open, so it joins the alive count here.
      r.aliveCount.fetch_add(1);
      return;
    } catch (...) {
      // Deleted below, outside the lock.
    }
  }
  deleteLogged(object, kind);
}

bool deletionsQueued() noexcept {
  return registry().queuedCount.load() != 0;
}

void deleteQueued(HostValueKind kind, HostErrorRecord& sharedRecord) {
  // takeQueued locks once per object, so the lock is free while the host deletes; if
  // checkHostError raises, the remaining objects stay queued.
  while (void* object = takeQueued(kind)) {
    hostDelete(object, kind, &sharedRecord);
    checkHostError(sharedRecord);
  }
}

void deleteQueuedQuietly() noexcept {
  for (HostValueKind kind :
       {HostValueKind::text, HostValueKind::binaryData, HostValueKind::data, HostValueKind::characterStyle}) {
    while (void* object = takeQueued(kind)) deleteLogged(object, kind);
  }
}

std::size_t outsideCallValueCount() noexcept {
  return registry().aliveCount.load();
}

QueuedCounts queuedCounts() {
  OutsideCallRegistry& r = registry();
  std::lock_guard<std::mutex> lock(r.guard);
  return QueuedCounts{
      r.queued[indexOf(HostValueKind::text)].size(), r.queued[indexOf(HostValueKind::binaryData)].size(),
      r.queued[indexOf(HostValueKind::data)].size(), r.queued[indexOf(HostValueKind::characterStyle)].size()};
}

std::size_t deleteAllOutsideCallValues() noexcept {
  OutsideCallRegistry& r = registry();
  std::unordered_map<uint64_t, ListedValue> open;
  {
    std::lock_guard<std::mutex> lock(r.guard);
    open.swap(r.open);
    // Only the open values leave the count here; queued ones drop as deleteQueuedQuietly takes
    // them.
    r.aliveCount.fetch_sub(open.size());
  }
  for (const auto& [id, value] : open) deleteLogged(value.object, value.kind);
  deleteQueuedQuietly();
  // Counts only the values that were open, not the ones that were already queued.
  return open.size();
}

}  // namespace xplug
