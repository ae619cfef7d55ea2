// Values made for Java on a thread that runs no call of its own (a plug-in's worker thread, or
// FileMaker's thread during start-up, preferences and shutdown), and every value waiting to be deleted.
// Such a value belongs to the Java object that holds it: it lives until Java closes that object or the
// collector finds it unreachable; then it waits in the deletion queue until a thread that may call the
// host deletes it (the next call's or idle call's end, the next value made outside a call, shutdown).
// Every operation may be called from any thread; only the deleting ones call the host.
#ifndef XPLUG_NATIVES_VALUES_OUTSIDE_CALL_VALUES_H
#define XPLUG_NATIVES_VALUES_OUTSIDE_CALL_VALUES_H

#include <cstddef>
#include <cstdint>

#include "fmx/fmx_types.h"

namespace xplug {

enum class HostValueKind : uint8_t { text, binaryData, data, characterStyle };

// The most values made outside calls that may be alive at once (open, or closed and not yet deleted).
// At the limit a new one is made only after Java's collector has given some back; Java's heap does not
// feel the host memory these values hold, so without the limit a thread that drops its values and makes
// new ones while no call ends would let the host's memory grow without bound.
inline constexpr std::size_t kOutsideCallValueLimit = 10000;

// Lists a value Java now owns and returns the number that names it from now on (never 0, never reused,
// unlike the object's address). Raises std::bad_alloc when it cannot be listed.
uint64_t registerOutsideCallValue(void* object, HostValueKind kind);

// Java let go of the value: it moves to the deletion queue. A number no longer listed (released before,
// or deleted at shutdown) is ignored. Never calls the host.
void releaseOutsideCallValue(uint64_t id) noexcept;

// Queues an object no one may use any more for deletion (null is dropped). Never raises: without room to
// queue it, the object is deleted at once.
void queueForDeletion(void* object, HostValueKind kind) noexcept;

// True when the deletion queue holds anything; one atomic load, for the end of every call.
bool deletionsQueued() noexcept;

// Deletes the queued objects of one kind, last queued first, with `sharedRecord` as the error record of
// every delete; an entry leaves the queue before its error is checked, and code 1 or 2 raises
// (std::bad_alloc, HostError) with the rest still queued.
void deleteQueued(HostValueKind kind, HostErrorRecord& sharedRecord);

// Deletes every queued object; a delete's error is logged and the next one goes on.
void deleteQueuedQuietly() noexcept;

// Values made outside calls that are alive: open, or released and still queued.
std::size_t outsideCallValueCount() noexcept;

// How many objects of each kind wait in the deletion queue.
struct QueuedCounts {
  std::size_t texts = 0;
  std::size_t binaryData = 0;
  std::size_t data = 0;
  std::size_t characterStyles = 0;
  std::size_t total() const noexcept { return texts + binaryData + data + characterStyles; }
};
QueuedCounts queuedCounts();

// At shutdown: deletes the queue and every value Java still holds open, and returns how many were open.
// A Java object that still holds one afterwards holds a dead handle; its close does nothing.
std::size_t deleteAllOutsideCallValues() noexcept;

}  // namespace xplug

#endif  // XPLUG_NATIVES_VALUES_OUTSIDE_CALL_VALUES_H
