// A holder for process-wide state that is never destroyed. FileMaker may end its process while a
// plug-in thread still calls the module (a native, the log); the C++ runtime's exit-time destructors
// would free state under that thread. A value in this holder is made once, before any code of the
// module runs where its type allows (constant initialisation), and lives until the process is gone.
// What it owns stays reachable through the holder, so leak checkers do not report it.
#ifndef XPLUG_SESSION_NEVER_DESTROYED_H
#define XPLUG_SESSION_NEVER_DESTROYED_H

#include <utility>

namespace xplug {

template <typename T>
class NeverDestroyed {
 public:
  template <typename... Args>
  constexpr explicit NeverDestroyed(Args&&... arguments) : value_(std::forward<Args>(arguments)...) {}
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;
  // Deliberately leaves the value alone.
  ~NeverDestroyed() {}

  T& get() noexcept { return value_; }
  const T& get() const noexcept { return value_; }
  T* operator->() noexcept { return &value_; }
  const T* operator->() const noexcept { return &value_; }
  T& operator*() noexcept { return value_; }
  const T& operator*() const noexcept { return value_; }

 private:
  // A union member is not destroyed with its union, so the value outlives the holder's destructor.
  union {
    T value_;
  };
};

}  // namespace xplug

#endif  // XPLUG_SESSION_NEVER_DESTROYED_H
