// The host's objects and the table that knows which of them are alive. Every FM_ operation, the engine
// and the host's C++ API reach objects only through here. All functions ending in "Locked" need an
// ObjectsLock alive on the calling thread; nothing here calls out of the host while one is.
#ifndef FMSIM_OBJECTS_H
#define FMSIM_OBJECTS_H

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fmsim/calculation.h"
#include "fmsim/test_support.h"
#include "placement.h"
#include "value_model.h"

namespace fmsim {

struct HostObject {
  explicit HostObject(ObjectKind k) : kind(k) {}
  HostObject(const HostObject&) = delete;
  HostObject& operator=(const HostObject&) = delete;
  virtual ~HostObject() = default;
  // Objects, and the views inside them, live in their shard's memory, where the placement mode puts it
  // (fmsim/placement.h). Made only by createLocked.
  static void* operator new(size_t size, int shard) { return allocateObjectMemory(size, shard); }
  static void operator delete(void* memory, int) { releaseObjectMemory(memory); }
  static void operator delete(void* memory) { releaseObjectMemory(memory); }
  const ObjectKind kind;
  // Views and vector elements belong to another object: a plug-in may read them but neither change nor
  // delete them, and they are not counted as live objects of their own.
  const HostObject* owner = nullptr;
  // Made through an FM_ operation, that is by the plug-in, not by the host for its own work.
  bool pluginMade = false;
};

struct QuadCharObject : HostObject {
  QuadCharObject() : HostObject(ObjectKind::QuadChar) {}
  uint32_t value = 0;
};

struct FixPtObject : HostObject {
  FixPtObject() : HostObject(ObjectKind::FixPt) {}
  Decimal value;
  int32_t precision = kDefaultPrecision;
  // Keeps no more digits after the point than the precision allows.
  void set(const Decimal& v) { value = v.scale() > precision ? v.truncatedTo(precision) : v; }
};

// The text view of a text value shows that value's own text rather than a copy of it, as views are
// read-only; every other text holds its own.
struct TextObject : HostObject {
  TextObject() : HostObject(ObjectKind::Text) {}
  const StyledText& text() const { return shown_ != nullptr ? *shown_ : own_; }
  // For texts that may be changed (never a view).
  StyledText& ownText() { return own_; }
  void show(const StyledText* shown) {
    shown_ = shown;
    own_ = StyledText();
  }
  void hold(StyledText text) {
    shown_ = nullptr;
    own_ = std::move(text);
  }

 private:
  StyledText own_;
  const StyledText* shown_ = nullptr;
};

struct ColorObject : HostObject {
  ColorObject() : HostObject(ObjectKind::Color) {}
  uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

struct StyleObject : HostObject {
  StyleObject() : HostObject(ObjectKind::CharacterStyle) {}
  CharStyle style;
};

struct LocaleObject : HostObject {
  LocaleObject() : HostObject(ObjectKind::Locale) {}
  std::string name = "system";
};

struct DateTimeObject : HostObject {
  DateTimeObject() : HostObject(ObjectKind::DateTime) {}
  int64_t micros = kMicrosPerDay;  // a new date-time is day 1 (0001-01-01) at midnight
};

// As with texts, the binary view of a container value shows the value's own streams.
struct BinaryObject : HostObject {
  BinaryObject() : HostObject(ObjectKind::BinaryData) {}
  const std::vector<Stream>& streams() const { return shown_ != nullptr ? *shown_ : own_; }
  // For binary data that may be changed (never a view).
  std::vector<Stream>& ownStreams() { return own_; }
  void show(const std::vector<Stream>* shown) {
    shown_ = shown;
    own_.clear();
    own_.shrink_to_fit();
  }
  void hold(std::vector<Stream> streams) {
    shown_ = nullptr;
    own_ = std::move(streams);
  }

 private:
  std::vector<Stream> own_;
  const std::vector<Stream>* shown_ = nullptr;
};

enum ViewBit : int { kTextView = 0, kNumberView, kDateView, kTimeStampView, kBinaryView, kLocaleView };

// A data value and its views. The views live inside the value, so their addresses stay put while it
// lives; each is registered as alive the first time it is handed out and refreshed whenever the value
// changes.
struct DataObject : HostObject {
  DataObject();
  Value value;
  TextObject textView;
  FixPtObject numberView;
  DateTimeObject dateView;
  DateTimeObject timeStampView;
  BinaryObject binaryView;
  LocaleObject locale;
  uint8_t handedOutViews = 0;  // bit per view, in the order above
  void refreshViews();
  HostObject* view(int bit);
};

// Replaces the value and brings every handed-out view up to date.
void setValueLocked(DataObject* data, Value value);

struct DataVectObject : HostObject {
  DataVectObject() : HostObject(ObjectKind::DataVect) {}
  std::vector<DataObject*> items;  // owned; deleted with the vector
};

struct ExprEnvObject : HostObject {
  ExprEnvObject() : HostObject(ObjectKind::ExprEnv) {}
  bool hasContext = false;
  HostContext context;
};

enum class Access : uint8_t {
  Read,    // reading any live object, views included
  Write,   // changing it: not a view or a vector element
  Delete,  // deleting it: not a view or a vector element
};

// A shard's lock. Every FM_ operation holds it for a moment (a table lookup, a small copy), so a thread
// that finds it taken tries again for a short while before it sleeps: sleeping and being woken cost the
// system far more than the wait.
class HostMutex {
 public:
  void lock() noexcept;
  bool try_lock() noexcept { return mutex_.try_lock(); }
  void unlock() noexcept { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// Holds, while it lives, the shards of the objects the calling thread works on. Objects live in shards,
// each with its own lock (placement.h): a new object goes to the shard of the thread that makes it (an
// owned one to its owner's), so host threads that work on their own objects never wait for each other.
// It holds this thread's own shard from the start, and the shard of each object found through it
// (findLocked) from then on. Shards are taken in ascending order; one that is taken out of order and
// busy makes it let go of all and take them again in order, after which every object found before must
// still be alive, or nothing more is found through it. So an operation finds all its operands before it
// uses any. One per thread at a time; never made while the thread holds one.
class ObjectsLock {
 public:
  ObjectsLock();
  ~ObjectsLock();
  ObjectsLock(const ObjectsLock&) = delete;
  ObjectsLock& operator=(const ObjectsLock&) = delete;

  // The calling thread's lock; it must have one.
  static ObjectsLock& current();
  // The shard new objects of this thread go to.
  int homeShard() const { return home_; }
  // Holds `shard` as well. False when an object found before died while the shards were taken again
  // (reported against `operation`).
  bool hold(int shard, std::string_view operation);
  // Remembers an object found, to be checked if the shards are ever taken again; forgets it when it is
  // deleted.
  void found(const HostObject* object);
  void forget(const void* address);

 private:
  void lockInOrder();
  void unlockAll() noexcept;

  int home_;
  uint64_t held_ = 0;  // a bit per shard
  bool broken_ = false;
  static constexpr size_t kFoundLimit = 8;
  std::array<const HostObject*, kFoundLimit> found_{};
  size_t foundCount_ = 0;
  bool foundTooMany_ = false;  // more alive at once than are remembered
};

template <class T>
constexpr ObjectKind kindOf();
template <>
constexpr ObjectKind kindOf<QuadCharObject>() {
  return ObjectKind::QuadChar;
}
template <>
constexpr ObjectKind kindOf<FixPtObject>() {
  return ObjectKind::FixPt;
}
template <>
constexpr ObjectKind kindOf<TextObject>() {
  return ObjectKind::Text;
}
template <>
constexpr ObjectKind kindOf<ColorObject>() {
  return ObjectKind::Color;
}
template <>
constexpr ObjectKind kindOf<StyleObject>() {
  return ObjectKind::CharacterStyle;
}
template <>
constexpr ObjectKind kindOf<LocaleObject>() {
  return ObjectKind::Locale;
}
template <>
constexpr ObjectKind kindOf<DateTimeObject>() {
  return ObjectKind::DateTime;
}
template <>
constexpr ObjectKind kindOf<BinaryObject>() {
  return ObjectKind::BinaryData;
}
template <>
constexpr ObjectKind kindOf<DataObject>() {
  return ObjectKind::Data;
}
template <>
constexpr ObjectKind kindOf<DataVectObject>() {
  return ObjectKind::DataVect;
}
template <>
constexpr ObjectKind kindOf<ExprEnvObject>() {
  return ObjectKind::ExprEnv;
}

// While one lives on a thread, the objects registered there are the plug-in's (made by an FM_ operation).
class PluginMadeScope {
 public:
  PluginMadeScope();
  ~PluginMadeScope();
  PluginMadeScope(const PluginMadeScope&) = delete;
  PluginMadeScope& operator=(const PluginMadeScope&) = delete;

 private:
  bool outer_;
};

// Registers a new object alive (counted unless it has an owner). Takes it over even when it throws.
void registerLocked(std::unique_ptr<HostObject> object);
// Registers a view the first time it is handed out.
void registerViewLocked(DataObject* data, HostObject* view, int bit);
// Unregisters the object (with its views and elements) and records it as dead for the report. On 32-bit
// builds its memory stays in quarantine for a while, so that a new object does not take over the address
// of one just deleted; 64-bit builds never hand an address out twice (placement.h).
void destroyLocked(HostObject* object);

// The shard an object of `owner` (or, without one, of this thread) goes to.
int creationShardLocked(const HostObject* owner);

template <class T>
T* createLocked(const HostObject* owner = nullptr) {
  std::unique_ptr<T> object(new (creationShardLocked(owner)) T());
  object->owner = owner;
  T* raw = object.get();
  registerLocked(std::move(object));
  return raw;
}

// The live object at `address` if it is of `kind` and allows `access`; otherwise nothing, after
// recording a dead-object report for `operation`.
HostObject* findLocked(const void* address, ObjectKind kind, Access access, std::string_view operation);
template <class T>
T* findAsLocked(const void* address, Access access, std::string_view operation) {
  return static_cast<T*>(findLocked(address, kindOf<T>(), access, operation));
}

// The current-environment callback's failure code (set by setCurrentEnvironmentFailure); like the host
// context (hostContext), any thread, with or without an ObjectsLock.
int16_t currentEnvironmentFailure();

std::string hexAddress(const void* address);

// The dead-object reports; any thread, with or without an ObjectsLock.
void recordDeadObject(std::string_view operation, const void* address, std::string reason);
// Forgets the deleted objects kept for the reports (and, on 32-bit builds, their memory); only on a
// thread that holds no ObjectsLock.
void freeQuarantine();

}  // namespace fmsim

#endif  // FMSIM_OBJECTS_H
