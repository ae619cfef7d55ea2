// The test double of the Windows desktop: the Windows logic (registry, code pages, message box,
// debugger output, threads, windows, the message loop, global memory and the clipboard) run against the
// simulated desktop, so that the test builds exercise it on Linux with a real Java VM. Files,
// environment, loading and the module's path are the real POSIX calls the Linux backend uses
// (linux/posix_system.cpp). Never part of the module shipped for Linux.
#include "platform/platform.h"
#include "simdesktop/clipboard.h"
#include "simdesktop/code_pages.h"
#include "simdesktop/registry.h"
#include "simdesktop/threads.h"
#include "simdesktop/user_interface.h"
#include "simdesktop/windows.h"

namespace xplug::platform {
namespace {

// Window handles are 32 bits wide; as on 64-bit Windows, only the low half of a passed handle counts.
simdesktop::WindowHandle desktopWindow(WindowHandle window) {
  // Masks to the low 32 bits before the cast, so a handle passed as 0x100000042 reaches the
  // desktop as window 0x42, and any upper half is ignored.
  return static_cast<simdesktop::WindowHandle>(window & 0xFFFFFFFFu);
}

// The reverse direction, a plain cast of a desktop handle into the module's handle type so desktop
// results can go back to callers.
WindowHandle moduleWindow(simdesktop::WindowHandle window) {
  return static_cast<WindowHandle>(window);
}

// Copies every field across; only the window goes through desktopWindow, so a message's handle is
// cut to its low half like the handle of every other call.
simdesktop::Message desktopMessage(const WindowMessage& message) {
  return simdesktop::Message{desktopWindow(message.window),
                             message.message,
                             message.wParam,
                             message.lParam,
                             message.time,
                             message.pointX,
                             message.pointY};
}

simdesktop::RegistryRoot desktopRoot(RegistryRoot root) {
  // Every root other than localMachine maps to currentUser.
  return root == RegistryRoot::localMachine ? simdesktop::RegistryRoot::localMachine
                                            : simdesktop::RegistryRoot::currentUser;
}

}  // namespace

// ---- Registry ----

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
  // The self-move guard: without it the key's own handle would be closed and then kept as if it
  // were still open.
  if (this != &other) {
    // The handle held before is closed first, so taking over the other key's handle does not leak
    // it.
    if (handle_) simdesktop::closeRegistryKey(handle_);
    handle_ = other.handle_;
    // Clearing the source leaves it owning nothing, so its destructor closes nothing and each
    // handle is closed exactly once.
    other.handle_ = nullptr;
  }
  return *this;
}

RegistryKey::~RegistryKey() {
  // A moved-from or never-opened key holds nullptr and closes nothing.
  if (handle_) simdesktop::closeRegistryKey(handle_);
}

std::optional<RegistryKey> openRegistryKey(RegistryRoot root, std::u16string_view path) {
  simdesktop::RegistryHandle handle = nullptr;
  // Any status other than kErrorSuccess becomes nullopt; the status itself is dropped, so callers
  // learn only that the key could not be opened.
  if (simdesktop::openRegistryKey(desktopRoot(root), path, &handle) != simdesktop::kErrorSuccess)
    return std::nullopt;
  // The returned key owns the handle and closes it in its destructor.
  return RegistryKey(handle);
}

std::optional<RegistryKey> openRegistryKey(const RegistryKey& parent, std::u16string_view path) {
  simdesktop::RegistryHandle handle = nullptr;
  // The path is opened relative to the parent's handle; the child gets its own handle, and the
  // parent keeps and later closes its own.
  if (simdesktop::openRegistrySubKey(parent.handle(), path, &handle) != simdesktop::kErrorSuccess)
    return std::nullopt;
  return RegistryKey(handle);
}

long queryRegistryValue(const RegistryKey& key, std::u16string_view name, uint32_t* type, void* data,
                        uint32_t* byteSize) {
  // Returns the desktop's status code unchanged, kErrorSuccess on success; type and byteSize are
  // the caller's pointers, handed straight through.
  return simdesktop::queryRegistryValue(key.handle(), name, type, data, byteSize);
}

// ---- Code pages ----

int multiByteToWideChar(uint32_t codePage, uint32_t flags, const char* text, int length, char16_t* output,
                        int capacity) {
  return simdesktop::multiByteToWideChar(codePage, flags, text, length, output, capacity);
}

int wideCharToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* text, int length, char* output,
                        int capacity) {
  // The two trailing nullptr arguments fill the default-character parameters, which this interface
  // does not expose.
  return simdesktop::wideCharToMultiByte(codePage, flags, text, length, output, capacity, nullptr, nullptr);
}

// ---- User interface ----

void showMessageBox(const char16_t* text, const char16_t* caption) {
  simdesktop::showMessageBox(text, caption);
}

void outputDebugString(const char16_t* text) {
  simdesktop::outputDebugString(text);
}

// ---- Threads ----

uint32_t getCurrentThreadId() {
  // The id comes from the simulated desktop, the same source getWindowThreadId asks for the thread
  // of a window.
  return simdesktop::currentThreadId();
}

uint32_t getLastError() {
  // Reads the value that setLastError stores in the simulated desktop.
  return simdesktop::getLastError();
}

void setLastError(uint32_t error) {
  simdesktop::setLastError(error);
}

// ---- Windows ----

WindowHandle getForegroundWindow() {
  return moduleWindow(simdesktop::getForegroundWindow());
}

bool setForegroundWindow(WindowHandle window) {
  // The handle goes through desktopWindow, so bits above the low 32 are ignored, as in every
  // window call here.
  return simdesktop::setForegroundWindow(desktopWindow(window));
}

WindowHandle getParent(WindowHandle window) {
  return moduleWindow(simdesktop::getParent(desktopWindow(window)));
}

WindowHandle setParent(WindowHandle child, WindowHandle newParent) {
  return moduleWindow(simdesktop::setParent(desktopWindow(child), desktopWindow(newParent)));
}

int getWindowText(WindowHandle window, char16_t* buffer, int count) {
  return simdesktop::getWindowText(desktopWindow(window), buffer, count);
}

bool enableWindow(WindowHandle window, bool enable) {
  return simdesktop::enableWindow(desktopWindow(window), enable);
}

bool isWindowEnabled(WindowHandle window) {
  return simdesktop::isWindowEnabled(desktopWindow(window));
}

uint32_t getWindowThreadId(WindowHandle window) {
  // The nullptr asks for no process id; only the thread id is returned.
  return simdesktop::getWindowThreadProcessId(desktopWindow(window), nullptr);
}

int32_t getWindowLong(WindowHandle window, int index) {
  return simdesktop::getWindowLong(desktopWindow(window), index);
}

// ---- Message loop ----

int getMessage(WindowMessage* message, WindowHandle filter, uint32_t first, uint32_t last) {
  // With no buffer the desktop call still runs and its result is returned, but nothing is copied
  // back.
  if (!message) return simdesktop::getMessage(nullptr, desktopWindow(filter), first, last);
  simdesktop::Message received;
  int result = simdesktop::getMessage(&received, desktopWindow(filter), first, last);
  // On -1 the caller's message is left untouched; any other result, 0 included, copies the
  // received message back.
  if (result != -1) {
    *message = WindowMessage{moduleWindow(received.window),
                             received.message,
                             received.wParam,
                             received.lParam,
                             received.time,
                             received.pointX,
                             received.pointY};
  }
  return result;
}

bool postMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return simdesktop::postMessage(desktopWindow(window), message, wParam, lParam);
}

bool translateMessage(const WindowMessage* message) {
  // A null message returns false without reaching the desktop.
  if (!message) return false;
  // Translation works on a copy, so changes the desktop makes to the message never reach the
  // caller's WindowMessage.
  simdesktop::Message translated = desktopMessage(*message);
  return simdesktop::translateMessage(&translated);
}

intptr_t dispatchMessage(const WindowMessage* message) {
  // A null message dispatches nothing and returns 0.
  if (!message) return 0;
  simdesktop::Message dispatched = desktopMessage(*message);
  return simdesktop::dispatchMessage(&dispatched);
}

// ---- Global memory and clipboard ----

GlobalMemory globalAlloc(uint32_t flags, std::size_t bytes) {
  // The block handle comes from the simulated desktop unchanged, so locking, sizing, freeing and
  // the clipboard calls all act on the desktop's own blocks.
  return simdesktop::globalAlloc(flags, bytes);
}

void* globalLock(GlobalMemory block) {
  return simdesktop::globalLock(block);
}

bool globalUnlock(GlobalMemory block) {
  return simdesktop::globalUnlock(block);
}

std::size_t globalSize(GlobalMemory block) {
  return simdesktop::globalSize(block);
}

GlobalMemory globalFree(GlobalMemory block) {
  return simdesktop::globalFree(block);
}

bool openClipboard(WindowHandle owner) {
  // The owner handle is cut to its low 32 bits like every other window handle.
  return simdesktop::openClipboard(desktopWindow(owner));
}

bool closeClipboard() {
  return simdesktop::closeClipboard();
}

bool emptyClipboard() {
  return simdesktop::emptyClipboard();
}

int countClipboardFormats() {
  return simdesktop::countClipboardFormats();
}

uint32_t enumClipboardFormats(uint32_t format) {
  return simdesktop::enumClipboardFormats(format);
}

GlobalMemory getClipboardData(uint32_t format) {
  return simdesktop::getClipboardData(format);
}

GlobalMemory setClipboardData(uint32_t format, GlobalMemory block) {
  // The block is handed to the desktop as it is, and the desktop's returned handle goes back
  // unchanged.
  return simdesktop::setClipboardData(format, block);
}

}  // namespace xplug::platform
