#include "natives/values/call_scope.h"

#include <memory>
#include <vector>

#include "fmx/fmx_calls.h"
#include "natives/values/host_objects.h"
#include "natives/values/outside_call_values.h"

namespace xplug {

// One call's objects. Touched only by the thread whose frame uses it, so it needs no lock; each thread
// keeps one per nesting depth, so a steady workload allocates no list storage after its first calls.
struct CallScopeLists {
  std::vector<FmxText*> texts;
  std::vector<FmxBinaryData*> binaryData;
  std::vector<FmxData*> data;
  std::vector<FmxCharacterStyle*> characterStyles;

  bool empty() const noexcept {
    return texts.empty() && binaryData.empty() && data.empty() && characterStyles.empty();
  }
};

namespace {

struct ThreadScopes {
  CallScopeFrame* innermost = nullptr;
  std::size_t depth = 0;
  std::vector<std::unique_ptr<CallScopeLists>> listsByDepth;
};

thread_local ThreadScopes threadScopes;

std::vector<FmxText*>& ownList(CallScopeLists& lists, FmxText*) {
  return lists.texts;
}
std::vector<FmxBinaryData*>& ownList(CallScopeLists& lists, FmxBinaryData*) {
  return lists.binaryData;
}
std::vector<FmxData*>& ownList(CallScopeLists& lists, FmxData*) {
  return lists.data;
}
std::vector<FmxCharacterStyle*>& ownList(CallScopeLists& lists, FmxCharacterStyle*) {
  return lists.characterStyles;
}

CallScopeLists* innermostLists() noexcept {
  // The frame at depth d uses the thread's lists of index d - 1.
  return threadScopes.depth > 0 ? threadScopes.listsByDepth[threadScopes.depth - 1].get() : nullptr;
}

template <typename Object>
void track(Object* object, HostValueKind kind, void (*deleteOperation)(Object*, HostErrorRecord*)) {
  CallScopeLists* lists = innermostLists();
  if (lists == nullptr) {
    queueForDeletion(object, kind);
    return;
  }
  try {
    ownList(*lists, object).push_back(object);
  } catch (...) {
    // The caller hears of the allocation failure; a delete error on top of it has no one to go to.
    if (object != nullptr) {
      HostErrorRecord record = freshHostErrorRecord();
      deleteOperation(object, &record);
    }
    throw;
  }
}

// A null entry stands for a creation that failed; the host has nothing to delete for it, and handing
// it null would only turn an earlier failure into a failed release.
template <typename Object>
void releaseOwn(std::vector<Object*>& list, void (*deleteOperation)(Object*, HostErrorRecord*),
                HostErrorRecord& sharedRecord) {
  while (!list.empty()) {
    Object* object = list.back();
    if (object != nullptr) deleteOperation(object, &sharedRecord);
    list.pop_back();
    checkHostError(sharedRecord);
  }
}

// The record is shared by every delete of one release and never reset, so a code other than 1 or 2 left
// by one delete stays in it and counts as success for the rest.
void releaseKinds(CallScopeLists* own) {
  HostErrorRecord sharedRecord = freshHostErrorRecord();
  // Most calls end with nothing queued: then the queue's lock is not taken at all.
  const bool queued = deletionsQueued();
  if (own != nullptr) releaseOwn(own->texts, FM_Text_Delete, sharedRecord);
  if (queued) deleteQueued(HostValueKind::text, sharedRecord);
  if (own != nullptr) releaseOwn(own->binaryData, FM_BinaryData_Delete, sharedRecord);
  if (queued) deleteQueued(HostValueKind::binaryData, sharedRecord);
  if (own != nullptr) releaseOwn(own->data, FM_Data_Delete, sharedRecord);
  if (queued) deleteQueued(HostValueKind::data, sharedRecord);
  if (own != nullptr) releaseOwn(own->characterStyles, FM_CharacterStyle_Delete, sharedRecord);
  if (queued) deleteQueued(HostValueKind::characterStyle, sharedRecord);
}

// Hands what a frame could not delete to the deletion queue, for the next call's end.
template <typename Object>
void queueLeftovers(std::vector<Object*>& list, HostValueKind kind) noexcept {
  for (Object* object : list) queueForDeletion(object, kind);
  list.clear();
}

}  // namespace

void trackText(FmxText* text) {
  track(text, HostValueKind::text, FM_Text_Delete);
}

void trackBinaryData(FmxBinaryData* binary) {
  track(binary, HostValueKind::binaryData, FM_BinaryData_Delete);
}

void trackData(FmxData* data) {
  track(data, HostValueKind::data, FM_Data_Delete);
}

void trackCharacterStyle(FmxCharacterStyle* style) {
  track(style, HostValueKind::characterStyle, FM_CharacterStyle_Delete);
}

bool runsCallOnThisThread() noexcept {
  return threadScopes.depth > 0;
}

CallScopeCounts callScopeCounts() {
  if (const CallScopeLists* lists = innermostLists()) {
    return CallScopeCounts{lists->texts.size(), lists->binaryData.size(), lists->data.size(),
                           lists->characterStyles.size()};
  }
  const QueuedCounts queued = queuedCounts();
  return CallScopeCounts{queued.texts, queued.binaryData, queued.data, queued.characterStyles};
}

CallScopeFrame::CallScopeFrame() {
  ThreadScopes& scopes = threadScopes;
  if (scopes.listsByDepth.size() <= scopes.depth) {
    scopes.listsByDepth.push_back(std::make_unique<CallScopeLists>());
  }
  lists_ = scopes.listsByDepth[scopes.depth].get();
  outerOnThread_ = scopes.innermost;
  scopes.innermost = this;
  ++scopes.depth;
}

CallScopeFrame::~CallScopeFrame() {
  if (!lists_->empty()) {
    queueLeftovers(lists_->texts, HostValueKind::text);
    queueLeftovers(lists_->binaryData, HostValueKind::binaryData);
    queueLeftovers(lists_->data, HostValueKind::data);
    queueLeftovers(lists_->characterStyles, HostValueKind::characterStyle);
  }
  threadScopes.innermost = outerOnThread_;
  --threadScopes.depth;
}

void CallScopeFrame::release() {
  releaseKinds(lists_);
}

void releaseCallScope() {
  CallScopeFrame* frame = threadScopes.innermost;
  if (frame != nullptr) {
    frame->release();
  } else {
    releaseKinds(nullptr);
  }
}

}  // namespace xplug
