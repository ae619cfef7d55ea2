// The Linux backend's answers where Linux differs from Windows: there is no registry, narrow text is
// UTF-8, and a server has no desktop. The window, clipboard and message-loop calls answer as Windows
// does when there is no window, no clipboard and nothing to wait for; the first such call logs one line
// that says so. The message box becomes a log line. Files, environment, loading and the module's path
// are in posix_system.cpp.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "log/plugin_log.h"
#include "platform/platform.h"
#include "utf8.h"

namespace xplug::platform {
namespace {

constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorNoUnicodeTranslation = 1113;
constexpr uint32_t kErrorClipboardNotOpen = 1418;
constexpr uint32_t kErrorInvalidFlags = 1004;
// MB_ERR_INVALID_CHARS and WC_ERR_INVALID_CHARS: fail on malformed input instead of replacing it.
constexpr uint32_t kMbErrInvalidChars = 0x08;
constexpr uint32_t kWcErrInvalidChars = 0x80;
constexpr uint32_t kCodePageAnsi = 0;
constexpr uint32_t kCodePageUtf8 = 65001;

thread_local uint32_t lastError = 0;
std::atomic<bool> desktopMissingLogged{false};

// The first desktop call of the process says once why it gets nothing.
void noteNoDesktop() {
  if (desktopMissingLogged.exchange(true)) return;
  logMessage(
      "This host has no desktop: the plug-in's window, clipboard and event-loop calls find no window, "
      "cannot open the clipboard and end at once\n");
}

// Every code page of this platform is UTF-8: the ANSI code page of a Linux process is its locale's, and a
// server's is UTF-8.
bool isUtf8CodePage(uint32_t codePage) {
  return codePage == kCodePageAnsi || codePage == kThreadAnsiCodePage || codePage == kCodePageUtf8;
}

int fail(uint32_t error) {
  lastError = error;
  return 0;
}

template <typename Unit>
int deliver(const std::basic_string<Unit>& converted, Unit* output, int capacity) {
  if (converted.size() > static_cast<std::size_t>(INT32_MAX)) return fail(kErrorInvalidParameter);
  const int needed = static_cast<int>(converted.size());
  if (capacity == 0) return needed;
  if (capacity < needed) {
    std::memcpy(output, converted.data(), static_cast<std::size_t>(capacity) * sizeof(Unit));
    return fail(kErrorInsufficientBuffer);
  }
  std::memcpy(output, converted.data(), converted.size() * sizeof(Unit));
  return needed;
}

// A global memory block: its size, its lock count and then its bytes.
struct GlobalBlock {
  std::size_t size;
  std::atomic<int> locks;
};
constexpr std::size_t kBlockHeader = (sizeof(GlobalBlock) + alignof(std::max_align_t) - 1) /
                                     alignof(std::max_align_t) * alignof(std::max_align_t);

GlobalBlock* blockOf(GlobalMemory memory) {
  return static_cast<GlobalBlock*>(memory);
}

}  // namespace

// ---- Registry ----
// Linux has none: every key is missing, as a Windows registry without the key answers.

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
  if (this != &other) {
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

RegistryKey::~RegistryKey() = default;

std::optional<RegistryKey> openRegistryKey(RegistryRoot, std::u16string_view) {
  return std::nullopt;
}

std::optional<RegistryKey> openRegistryKey(const RegistryKey&, std::u16string_view) {
  return std::nullopt;
}

long queryRegistryValue(const RegistryKey&, std::u16string_view, uint32_t*, void*, uint32_t*) {
  return kErrorFileNotFound;
}

// ---- Code pages ----

int multiByteToWideChar(uint32_t codePage, uint32_t flags, const char* text, int length, char16_t* output,
                        int capacity) {
  try {
    if (!isUtf8CodePage(codePage) || !text || length == 0 || length < -1 || capacity < 0 ||
        (capacity > 0 && !output)) {
      return fail(kErrorInvalidParameter);
    }
    if ((flags & ~kMbErrInvalidChars) != 0) return fail(kErrorInvalidFlags);
    const std::size_t count = length == -1 ? std::strlen(text) + 1 : static_cast<std::size_t>(length);
    std::u16string converted;
    if (!utf16FromUtf8(std::string_view(text, count), &converted, (flags & kMbErrInvalidChars) != 0)) {
      return fail(kErrorNoUnicodeTranslation);
    }
    return deliver(converted, output, capacity);
  } catch (const std::bad_alloc&) {
    return fail(kErrorNotEnoughMemory);
  }
}

int wideCharToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* text, int length, char* output,
                        int capacity) {
  try {
    if (!isUtf8CodePage(codePage) || !text || length == 0 || length < -1 || capacity < 0 ||
        (capacity > 0 && !output)) {
      return fail(kErrorInvalidParameter);
    }
    if ((flags & ~kWcErrInvalidChars) != 0) return fail(kErrorInvalidFlags);
    std::size_t count = 0;
    if (length == -1) {
      while (text[count] != 0) ++count;
      ++count;
    } else {
      count = static_cast<std::size_t>(length);
    }
    std::string converted;
    if (!utf8FromUtf16(std::u16string_view(text, count), &converted, (flags & kWcErrInvalidChars) != 0)) {
      return fail(kErrorNoUnicodeTranslation);
    }
    return deliver(converted, output, capacity);
  } catch (const std::bad_alloc&) {
    return fail(kErrorNotEnoughMemory);
  }
}

// ---- User interface ----

void showMessageBox(const char16_t* text, const char16_t* caption) {
  const std::string message = text != nullptr ? utf8FromUtf16(text) : std::string();
  const std::string title = caption != nullptr ? utf8FromUtf16(caption) : std::string("Error");
  logMessage("Message for the user (no desktop to show it on): %s: %s\n", title.c_str(), message.c_str());
}

void outputDebugString(const char16_t* text) {
  if (text == nullptr) return;
  std::fputs(utf8FromUtf16(text).c_str(), stderr);
}

// ---- Threads ----

uint32_t getCurrentThreadId() {
  return static_cast<uint32_t>(::syscall(SYS_gettid));
}

uint32_t getLastError() {
  return lastError;
}

void setLastError(uint32_t error) {
  lastError = error;
}

// ---- Windows ----

// Quiet: the module asks for FileMaker's front window at the first call of every plug-in; the calls that
// would act on a window say why they cannot.
WindowHandle getForegroundWindow() {
  return 0;
}

bool setForegroundWindow(WindowHandle) {
  noteNoDesktop();
  lastError = kErrorInvalidWindowHandle;
  return false;
}

WindowHandle getParent(WindowHandle) {
  noteNoDesktop();
  lastError = kErrorInvalidWindowHandle;
  return 0;
}

WindowHandle setParent(WindowHandle, WindowHandle) {
  noteNoDesktop();
  lastError = kErrorInvalidWindowHandle;
  return 0;
}

int getWindowText(WindowHandle, char16_t* buffer, int count) {
  noteNoDesktop();
  if (buffer != nullptr && count > 0) buffer[0] = 0;
  lastError = kErrorInvalidWindowHandle;
  return 0;
}

bool enableWindow(WindowHandle, bool) {
  noteNoDesktop();
  lastError = kErrorInvalidWindowHandle;
  return false;
}

bool isWindowEnabled(WindowHandle) {
  noteNoDesktop();
  lastError = kErrorInvalidWindowHandle;
  return false;
}

uint32_t getWindowThreadId(WindowHandle) {
  noteNoDesktop();
  lastError = kErrorInvalidWindowHandle;
  return 0;
}

int32_t getWindowLong(WindowHandle, int) {
  noteNoDesktop();
  lastError = kErrorInvalidWindowHandle;
  return 0;
}

// ---- Message loop ----
// Nothing ever arrives: a loop ends at once, as it does when its thread is asked to quit.

int getMessage(WindowMessage* message, WindowHandle, uint32_t, uint32_t) {
  noteNoDesktop();
  if (message != nullptr) *message = WindowMessage{0, kWmQuit, 0, 0, 0, 0, 0};
  return 0;
}

bool postMessage(WindowHandle, uint32_t, uintptr_t, intptr_t) {
  noteNoDesktop();
  lastError = kErrorInvalidWindowHandle;
  return false;
}

bool translateMessage(const WindowMessage*) {
  return false;
}

intptr_t dispatchMessage(const WindowMessage*) {
  return 0;
}

// ---- Global memory and clipboard ----
// Global memory is ordinary memory here; the clipboard never opens.

GlobalMemory globalAlloc(uint32_t, std::size_t bytes) {
  if (bytes > SIZE_MAX - kBlockHeader) return nullptr;
  void* memory = std::calloc(1, kBlockHeader + bytes);
  if (memory == nullptr) return nullptr;
  GlobalBlock* block = new (memory) GlobalBlock{bytes, {0}};
  return block;
}

void* globalLock(GlobalMemory memory) {
  if (memory == nullptr || blockOf(memory)->size == 0) return nullptr;
  blockOf(memory)->locks.fetch_add(1);
  return static_cast<char*>(memory) + kBlockHeader;
}

bool globalUnlock(GlobalMemory memory) {
  if (memory == nullptr) return false;
  int locks = blockOf(memory)->locks.load();
  while (locks > 0 && !blockOf(memory)->locks.compare_exchange_weak(locks, locks - 1)) {
  }
  return locks > 1;
}

std::size_t globalSize(GlobalMemory memory) {
  return memory != nullptr ? blockOf(memory)->size : 0;
}

GlobalMemory globalFree(GlobalMemory memory) {
  if (memory == nullptr) return nullptr;
  blockOf(memory)->~GlobalBlock();
  std::free(memory);
  return nullptr;
}

bool openClipboard(WindowHandle) {
  noteNoDesktop();
  lastError = kErrorAccessDenied;
  return false;
}

bool closeClipboard() {
  lastError = kErrorClipboardNotOpen;
  return false;
}

bool emptyClipboard() {
  lastError = kErrorClipboardNotOpen;
  return false;
}

int countClipboardFormats() {
  return 0;
}

uint32_t enumClipboardFormats(uint32_t) {
  lastError = kErrorClipboardNotOpen;
  return 0;
}

GlobalMemory getClipboardData(uint32_t) {
  lastError = kErrorClipboardNotOpen;
  return nullptr;
}

GlobalMemory setClipboardData(uint32_t, GlobalMemory) {
  lastError = kErrorClipboardNotOpen;
  return nullptr;
}

}  // namespace xplug::platform
