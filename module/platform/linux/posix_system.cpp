// The real POSIX calls both Linux backends share: environment, files, the module's own path, dynamic
// loading, local time, the machine's memory and large buffers, thread stacks and the thread-exit hook. Wide
// text is UTF-16 and narrow text UTF-8 on this platform, so wide paths and names are converted to UTF-8
// before use.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/platform.h"
#include "utf8.h"

namespace xplug::platform {
namespace {

std::string narrowPath(std::u16string_view text) {
  return utf8FromUtf16(text);
}

// Platform calls report failure by value, as the system calls they stand for do; converting a path
// may run out of memory, which becomes an ordinary failure with ENOMEM.
template <typename Result, typename Body>
Result failingWith(Result failure, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    errno = ENOMEM;
    return failure;
  }
}

struct DescriptorCloser {
  int fd;
  ~DescriptorCloser() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    int result = fd;
    fd = -1;
    return result;
  }
};

}  // namespace

// ---- Environment ----

std::optional<std::u16string> getEnvironmentWide(std::u16string_view name) {
  std::string narrowName = narrowPath(name);
  const char* value = std::getenv(narrowName.c_str());
  if (!value) return std::nullopt;
  return utf16FromUtf8(value);
}

bool setEnvironmentWide(std::u16string_view name, std::u16string_view value) {
  return failingWith<bool>(false, [&]() -> bool {
    std::string narrowName = narrowPath(name);
    if (narrowName.empty() || narrowName.find('=') != std::string::npos) return false;
    return ::setenv(narrowName.c_str(), narrowPath(value).c_str(), 1) == 0;
  });
}

// ---- Files ----
// POSIX has no text mode: "\n" is written as it stands, and every open file is shared.

std::FILE* openFile(const char* path, const char* mode) {
  if (!path || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  return std::fopen(path, mode);
}

std::FILE* openFileShared(std::u16string_view path, const char* mode) {
  return failingWith<std::FILE*>(nullptr, [&]() -> std::FILE* {
    if (!mode) {
      errno = EINVAL;
      return nullptr;
    }
    return std::fopen(narrowPath(path).c_str(), mode);
  });
}

namespace {

// A file another user could have planted in a shared folder is never taken over: only a regular file
// of this user with no other name (a hard link would let its owner read or change what is written).
bool isOwnPlainFile(int descriptor) {
  struct stat status;
  return ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
         status.st_nlink == 1;
}

// Opens an existing file without following a link and without waiting on a FIFO; -1 unless it is this
// user's own plain file, with errno EEXIST for a file that is someone else's or no plain file.
int openOwnExisting(const char* path, int flags) {
  DescriptorCloser descriptor{::open(path, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
  if (descriptor.fd < 0) {
    if (errno == ELOOP || errno == ENXIO || errno == EISDIR) errno = EEXIST;
    return -1;
  }
  if (!isOwnPlainFile(descriptor.fd)) {
    errno = EEXIST;
    return -1;
  }
  int statusFlags = ::fcntl(descriptor.fd, F_GETFL);
  if (statusFlags < 0 || ::fcntl(descriptor.fd, F_SETFL, statusFlags & ~O_NONBLOCK) != 0) return -1;
  return descriptor.release();
}

std::FILE* streamFor(int descriptor, const char* mode) {
  if (descriptor < 0) return nullptr;
  std::FILE* stream = ::fdopen(descriptor, mode);
  if (!stream) {
    int error = errno;
    ::close(descriptor);
    errno = error;
  }
  return stream;
}

constexpr int kCreateNew = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kPrivateFile = 0600;

}  // namespace

std::FILE* createFileExclusive(const char* path) {
  if (!path) {
    errno = EINVAL;
    return nullptr;
  }
  int descriptor = ::open(path, kCreateNew, kPrivateFile);
  if (descriptor < 0 && errno == EEXIST) {
    // An earlier file of this user's is replaced by a new one, so that no handle to the old file
    // reaches what is written now; anything else at the path stays as it is and is refused.
    DescriptorCloser earlier{openOwnExisting(path, O_RDONLY)};
    if (earlier.fd < 0) return nullptr;
    if (::unlink(path) != 0) return nullptr;
    descriptor = ::open(path, kCreateNew, kPrivateFile);
  }
  return streamFor(descriptor, "wb");
}

std::FILE* openFileAppendOwn(const char* path) {
  if (!path) {
    errno = EINVAL;
    return nullptr;
  }
  int descriptor = ::open(path, kCreateNew | O_APPEND, kPrivateFile);
  if (descriptor < 0 && errno == EEXIST) descriptor = openOwnExisting(path, O_WRONLY | O_APPEND);
  return streamFor(descriptor, "a");
}

bool pathExists(const char* path) {
  struct stat status;
  return path && ::stat(path, &status) == 0;
}

bool isOwnPrivateFile(const char* path) {
  if (!path) return false;
  DescriptorCloser descriptor{::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
  struct stat status;
  return descriptor.fd >= 0 && isOwnPlainFile(descriptor.fd) && ::fstat(descriptor.fd, &status) == 0 &&
         (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<uint64_t> physicalMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return std::nullopt;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

void* allocateLargeBuffer(std::size_t bytes) {
  void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  // Only advice: where the system has large pages off (or none), the buffer is served as before.
  ::madvise(memory, bytes, MADV_HUGEPAGE);
  return memory;
}

void releaseLargeBuffer(void* memory, std::size_t bytes) {
  if (memory != nullptr) ::munmap(memory, bytes);
}

std::vector<std::string> listDirectory(const char* path) {
  std::vector<std::string> names;
  if (!path) return names;
  std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(path), &::closedir);
  if (!folder) return names;
  // The 64-bit entry: a 32-bit process's readdir gives up on an inode number above 32 bits.
  while (const struct dirent64* entry = ::readdir64(folder.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}

bool createDirectory(std::u16string_view path) {
  return failingWith<bool>(false, [&]() -> bool { return ::mkdir(narrowPath(path).c_str(), 0777) == 0; });
}

bool deleteFile(std::u16string_view path) {
  return failingWith<bool>(false, [&]() -> bool { return ::unlink(narrowPath(path).c_str()) == 0; });
}

bool moveFile(const char* from, const char* to) {
  return from && to && ::rename(from, to) == 0;
}

bool renameFile(std::u16string_view from, std::u16string_view to) {
  return failingWith<bool>(
      false, [&]() -> bool { return ::rename(narrowPath(from).c_str(), narrowPath(to).c_str()) == 0; });
}

int lastCRuntimeError() {
  return errno;
}

bool canWriteToStream(std::FILE* stream) {
  return stream && ::fileno(stream) >= 0;
}

// ---- Module file and paths ----

std::optional<std::string> moduleFileName(uintptr_t instance) {
  // The host passes the module's dlopen handle; null is no module at all.
  if (instance == 0) return std::nullopt;
  struct link_map* map = nullptr;
  if (::dlinfo(reinterpret_cast<void*>(instance), RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name ||
      map->l_name[0] == '\0') {
    return std::nullopt;
  }
  std::string path(map->l_name);
  // A host that loaded the module by a relative path gets the full path back, as Windows reports it:
  // Java binds the module's natives only through an absolute path. The loader recorded the folder the
  // module came from when it was loaded, whatever the current folder is now.
  if (path.front() != '/') {
    char origin[PATH_MAX] = {};
    if (::dlinfo(reinterpret_cast<void*>(instance), RTLD_DI_ORIGIN, origin) != 0 || origin[0] != '/') {
      return std::nullopt;
    }
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    path = (std::filesystem::path(origin) / name).lexically_normal().string();
  }
  return path;
}

std::optional<std::string> longPathName(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// ---- Dynamic loading ----

LibraryHandle loadLibrary(std::u16string_view path) {
  return failingWith<LibraryHandle>(nullptr, [&]() -> LibraryHandle {
    if (path.empty()) return nullptr;
    return ::dlopen(narrowPath(path).c_str(), RTLD_NOW | RTLD_GLOBAL);
  });
}

void* findSymbol(LibraryHandle library, const char* name) {
  if (!library || !name) return nullptr;
  return ::dlsym(library, name);
}

void* findHostSymbol(const char* name) {
  if (name == nullptr) return nullptr;
  return ::dlsym(RTLD_DEFAULT, name);
}

std::string lastLibraryLoadError() {
  const char* error = ::dlerror();
  return error != nullptr ? std::string(error) : std::string();
}

// ---- Time ----

bool localTime(std::time_t moment, std::tm* result) {
  return result && ::localtime_r(&moment, result);
}

// ---- Threads ----

uint32_t currentProcessId() {
  return static_cast<uint32_t>(::getpid());
}

StackBounds currentThreadStackBounds() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return {};
  void* low = nullptr;
  size_t size = 0;
  const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0 && low != nullptr;
  pthread_attr_destroy(&attributes);
  if (!known) return {};
  const auto lowest = reinterpret_cast<uintptr_t>(low);
  return StackBounds{lowest, lowest + size};
}

namespace {

// The hook's key, made by the first install and deleted by the removal; `threadExitKeyLive` says
// whether it exists.
pthread_key_t threadExitKey;
std::atomic<bool> threadExitKeyLive{false};
ThreadExitHook threadExitHook = nullptr;

// The key's destructor: the system calls it on the ending thread, with the value that thread set.
void runThreadExitHook(void* armed) {
  if (armed != nullptr && threadExitHook != nullptr) threadExitHook();
}

// A reference to the image this code is in that is never given back; RTLD_NODELETE keeps the image
// mapped after the host's last dlclose as well. Nothing to do when the code is in the program itself.
void keepThisImageLoaded() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&runThreadExitHook), &info) == 0 || info.dli_fname == nullptr) return;
  ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

bool installThreadExitHook(ThreadExitHook hook) {
  static const bool installed = [hook] {
    threadExitHook = hook;
    if (pthread_key_create(&threadExitKey, &runThreadExitHook) != 0) return false;
    keepThisImageLoaded();
    threadExitKeyLive.store(true, std::memory_order_release);
    return true;
  }();
  return installed;
}

bool armThreadExitHook() {
  if (!threadExitKeyLive.load(std::memory_order_acquire)) return false;
  // Any value but null arms it.
  static char armed = 0;
  return pthread_setspecific(threadExitKey, &armed) == 0;
}

void removeThreadExitHook() {
  if (threadExitKeyLive.exchange(false)) pthread_key_delete(threadExitKey);
}

}  // namespace xplug::platform
