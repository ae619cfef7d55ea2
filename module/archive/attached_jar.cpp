#include "archive/attached_jar.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "log/plugin_log.h"
#include "platform/platform.h"
#include "session/host_session.h"
#include "text/string_conversions.h"

namespace xplug {

NeverDestroyed<std::string> modulePath;
char jarPath[260] = {};
bool jarWritten = false;

namespace {

constexpr size_t kJarPathCapacity = sizeof jarPath;
// Blocks this large let the C library hand each read and write straight to the system; small blocks go
// through the stream buffers, copy every byte twice and cost a system call per 4 KiB.
constexpr size_t kCopyBlockSize = 128 * 1024;
constexpr char kJarExtension[] = ".jar";
// The end of the name of a copy being written: the jar's path, a dot, the process id and this.
constexpr char kPartialCopyExtension[] = ".part";

constexpr char kZipLocalHeaderSignature[] = {'P', 'K', 3, 4};

// Whether the file at `path` begins as a zip archive does.
bool beginsAsArchive(const char* path) {
  platform::OwnedFile file(platform::openFile(path, "rb"));
  char head[sizeof kZipLocalHeaderSignature] = {};
  return file && std::fread(head, 1, sizeof head, file.get()) == sizeof head &&
         std::memcmp(head, kZipLocalHeaderSignature, sizeof head) == 0;
}

// The copy's path: the temporary folder, a separator, and the module's file name with its extension
// replaced by ".jar". The extension is looked for in the file name alone, so that a name without one
// is refused rather than cutting into the folder part and writing somewhere else.
std::optional<std::string> copyPathFor(const std::string& module, const std::string& folder) {
  const size_t separator = module.rfind(platform::kPathSeparator);
  if (separator == std::string::npos) return std::nullopt;
  const std::string fileName = module.substr(separator + 1);
  const size_t dot = fileName.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  return folder + platform::kPathSeparator + fileName.substr(0, dot) + kJarExtension;
}

int writeAttachedJarFileOrThrow() {
  const ExternCallRecord* record = currentCallRecord.load();
  if (record == nullptr) return 0;
  std::optional<std::string> moduleName = platform::moduleFileName(record->instanceID);
  if (!moduleName || moduleName->empty()) {
    logMessage("writeAttachedJarFile: the module's own file name cannot be found\n");
    return 0;
  }
  if (moduleName->size() >= kJarPathCapacity) {
    logMessage("writeAttachedJarFile: module path is longer than %u bytes: %s\n",
               static_cast<unsigned>(kJarPathCapacity - 1), moduleName->c_str());
    return 0;
  }
  *modulePath = *moduleName;

  const std::optional<std::string> copyPath = copyPathFor(*modulePath, temporaryFolder());
  if (!copyPath) {
    logMessage("writeAttachedJarFile: the module file name has no extension to replace with .jar: %s\n",
               modulePath->c_str());
    return 0;
  }
  if (copyPath->size() >= kJarPathCapacity) {
    logMessage("writeAttachedJarFile: jar path is longer than %u bytes: %s\n",
               static_cast<unsigned>(kJarPathCapacity - 1), copyPath->c_str());
    return 0;
  }
  std::memcpy(jarPath, copyPath->c_str(), copyPath->size() + 1);

  logMessage("writeAttachedJarFile(): writing jar %s\n", jarPath);
  platform::OwnedFile module(platform::openFile(modulePath->c_str(), "rb"));
  if (!module) {
    logMessage("writeAttachedJarFile: failed to open %s\n", modulePath->c_str());
    return 0;
  }
  // The temporary folder may be shared: a file someone else put at the copy's path is never written
  // through, nor loaded as the plug-in.
  if (platform::pathExists(jarPath) && !platform::isOwnPrivateFile(jarPath)) {
    logMessage(
        "writeAttachedJarFile: %s is already there and is not this user's own file; the plug-in is "
        "not started from it. Delete it, or set TEMP to a folder of your own\n",
        jarPath);
    return 0;
  }
  // Several processes may start the same plug-in at once (FileMaker Server's engines each load it): each
  // writes a copy of its own and renames it into place, so a VM never reads a copy another process is
  // still writing, and a VM that has the jar open keeps its file.
  const std::string partPath =
      std::string(jarPath) + "." + std::to_string(platform::currentProcessId()) + kPartialCopyExtension;
  platform::OwnedFile copy(platform::createFileExclusive(partPath.c_str()));
  if (!copy) {
    if (platform::lastCRuntimeError() == platform::kPlantedFileError) {
      logMessage(
          "writeAttachedJarFile: %s is already there and is not this user's own file; the plug-in is "
          "not started from it. Delete it, or set TEMP to a folder of your own\n",
          partPath.c_str());
    } else {
      logMessage("writeAttachedJarFile: failed to open %s\n", partPath.c_str());
    }
    return 0;
  }
  if (std::fseek(module.get(), attachedJarOffset, SEEK_SET) != 0) {
    copy.reset();
    platform::deleteFile(narrowPathToWide(partPath.c_str()).value_or(std::u16string()));
    logMessage("writeAttachedJarFile: fseek failed\n");
    return 0;
  }
  // A copy that was cut short would be read later as a damaged archive; report it here instead.
  const bool copied = copyToEnd(module.get(), copy.get());
  const bool closed = std::fclose(copy.release()) == 0;
  if (!copied || !closed) {
    platform::deleteFile(narrowPathToWide(partPath.c_str()).value_or(std::u16string()));
    logMessage("writeAttachedJarFile: failed to copy the jar from %s to %s\n", modulePath->c_str(), jarPath);
    return 0;
  }
  if (!platform::moveFile(partPath.c_str(), jarPath)) {
    const int error = platform::lastCRuntimeError();
    platform::deleteFile(narrowPathToWide(partPath.c_str()).value_or(std::u16string()));
    // Windows refuses to replace a file another process has open: that process's copy is used.
    if (!platform::isOwnPrivateFile(jarPath)) {
      logMessage("writeAttachedJarFile: failed to move the copy %s to %s (error code %d)\n", partPath.c_str(),
                 jarPath, error);
      return 0;
    }
    logMessage("writeAttachedJarFile: %s is in use by another process; its copy is used as it is\n", jarPath);
  }
  jarWritten = true;
  return 1;
}

}  // namespace

bool copyToEnd(std::FILE* from, std::FILE* to, uint64_t* copied) {
  // On the heap: the host's threads may have small stacks.
  std::vector<char> block(kCopyBlockSize);
  uint64_t total = 0;
  size_t got = 0;
  do {
    got = std::fread(block.data(), 1, block.size(), from);
    if (got > 0 && std::fwrite(block.data(), 1, got, to) != got) return false;
    total += got;
  } while (got == block.size());
  if (copied != nullptr) *copied = total;
  return std::ferror(from) == 0;
}

std::string temporaryFolder() {
  return platform::temporaryFolder();
}

bool jarCopyIsArchive() {
  return beginsAsArchive(jarPath);
}

void logNoAttachedJar() {
  logMessage(
      "No plug-in jar is attached to the module %s (nothing at byte %ld reads as one): the file is the "
      "module alone, or its jar was packed at another offset. Pack the plug-in's jar onto this module "
      "with xplug-pack and let FileMaker load the packed file instead\n",
      modulePath->c_str(), attachedJarOffset);
}

int writeAttachedJarFile() {
  try {
    return writeAttachedJarFileOrThrow();
  } catch (const std::exception& error) {
    logMessage("writeAttachedJarFile: %s\n", error.what());
    return 0;
  }
}

}  // namespace xplug
