// The host objects created for Java (texts, binary data, data values, character styles) and the calls
// that own them. A function relay or an idle call opens a CallScopeFrame on its thread; what Java makes
// on that thread while the frame is the thread's innermost belongs to it and is deleted when it ends,
// whichever thread that is and however calls nest. Values made for Java on a thread with no call of its
// own belong to their Java objects instead (outside_call_values.h). Every operation may be called from
// any thread.
#ifndef XPLUG_NATIVES_VALUES_CALL_SCOPE_H
#define XPLUG_NATIVES_VALUES_CALL_SCOPE_H

#include <cstddef>
#include <cstdint>

#include "fmx/fmx_types.h"

namespace xplug {

// Each records the object, as the host returned it (null included), with the calling thread's
// innermost call. On a thread that runs none, the object is queued for deletion at the next call's end
// (natives hand such values to their Java objects instead). When the list cannot grow, the object is
// deleted at once and the allocation error is raised, so an object that is not listed is never left
// behind.
void trackText(FmxText* text);
void trackBinaryData(FmxBinaryData* binary);
void trackData(FmxData* data);
void trackCharacterStyle(FmxCharacterStyle* style);

// How many objects of each kind are listed.
struct CallScopeCounts {
  std::size_t texts = 0;
  std::size_t binaryData = 0;
  std::size_t data = 0;
  std::size_t characterStyles = 0;
  std::size_t total() const noexcept { return texts + binaryData + data + characterStyles; }
};
// Those of the calling thread's innermost call; outside any call, those queued for deletion.
CallScopeCounts callScopeCounts();

// True while the calling thread runs a call of its own (a frame is open on it).
bool runsCallOnThisThread() noexcept;

struct CallScopeLists;

// The scope of one host call (a function relay or an idle call) on the thread that makes it. While it
// is the thread's innermost frame, the objects Java creates on that thread are its own. Frames of one
// thread nest strictly (FileMaker re-enters the plug-in from inside a call); frames of different
// threads are independent.
class CallScopeFrame {
 public:
  CallScopeFrame();
  CallScopeFrame(const CallScopeFrame&) = delete;
  CallScopeFrame& operator=(const CallScopeFrame&) = delete;
  // Objects a failed release left listed are queued for deletion, so that a later call's end deletes
  // them.
  ~CallScopeFrame();

  // Deletes the frame's objects, then those queued for deletion (values Java let go of, objects a failed
  // release left): per kind (texts, binary data, data values, character styles) the frame's
  // last-recorded first, then the queued ones, last queued first. One error record serves every delete and is
  // never reset. A delete reporting code 1 or 2 raises (std::bad_alloc, HostError) after its entry was
  // removed; the entries not yet visited stay listed for the next release. Null entries are dropped without a
  // host call.
  void release();

 private:
  CallScopeFrame* outerOnThread_ = nullptr;
  CallScopeLists* lists_ = nullptr;
};

// Outside any call: deletes the objects queued for deletion, as a call's end does.
// Inside a call: releases the thread's innermost frame. Raises like CallScopeFrame::release().
void releaseCallScope();

}  // namespace xplug

#endif  // XPLUG_NATIVES_VALUES_CALL_SCOPE_H
