// Where a Windows host's conventions put things: the Java runtime found through the registry, and the
// marker folder under the registry's shared application-data folder. Built into the Windows module and
// into the simulated Windows desktop's test module; the Linux module has its own (linux_conventions.cpp).
#include <utility>

#include "jvm/java_runtime.h"
#include "jvm/jvm_session.h"
#include "jvm/vm_creation.h"
#include "log/plugin_log.h"
#include "text/string_conversions.h"

namespace xplug {

namespace {

constexpr char16_t kShellFoldersKey[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
// The narrow marker folder's limit, as the C library's conversion is given it.
constexpr std::size_t kMarkerFolderCapacity = 256;

void failDiscovery(int errorNumber) {
  jvmSession->jvmError = javaMissingMessage(errorNumber);
  logMessage("%s\n", jvmSession->jvmError);
}

}  // namespace

void locateJavaRuntime() {
  std::u16string path = readPathVariable();

  // The first runtime key that opens is the one read; error 2 means that none of them is there.
  std::optional<platform::RegistryKey> runtimeKey;
  for (const char16_t* keyPath : platform::kJavaRuntimeKeys) {
    runtimeKey = platform::openRegistryKey(platform::RegistryRoot::localMachine, keyPath);
    if (runtimeKey) break;
  }
  if (!runtimeKey) return failDiscovery(2);

  std::optional<std::u16string> currentVersion = readRegistryText(*runtimeKey, u"CurrentVersion");
  if (!currentVersion) return failDiscovery(3);
  std::optional<platform::RegistryKey> versionKey = platform::openRegistryKey(*runtimeKey, *currentVersion);
  if (!versionKey) return failDiscovery(4);
  jvmSession->runtimeVersion = *currentVersion;

  std::optional<std::u16string> homeValue = readRegistryText(*versionKey, u"JavaHome");
  if (!homeValue) return failDiscovery(5);
  std::u16string javaHome = *homeValue;
  if (javaHome.empty() || javaHome.back() != platform::kPathSeparatorWide) {
    javaHome += platform::kPathSeparatorWide;
  }
  jvmSession->javaLibDir = javaHome + u"lib";
  std::u16string binFolder = javaHome + u"bin";

  std::optional<std::u16string> libValue = readRegistryText(*versionKey, u"RuntimeLib");
  if (!libValue) return failDiscovery(6);
  const std::u16string& runtimeLib = *libValue;
  std::size_t lastSeparator = runtimeLib.rfind(platform::kPathSeparatorWide);
  if (lastSeparator == std::u16string::npos) return failDiscovery(7);
  std::u16string runtimeFolder = runtimeLib.substr(0, lastSeparator);

  // An empty element in a POSIX PATH names the current folder, so an empty PATH gets no leading
  // separator.
  if (!path.empty() && path.back() != platform::kPathListSeparator) path += platform::kPathListSeparator;
  path += binFolder;
  path += platform::kPathListSeparator;
  path += runtimeFolder;
  if (!platform::setEnvironmentWide(u"PATH", path)) {
    logMessage("Could not extend PATH with the Java runtime's folders\n");
  }

  jvmSession->runtimeLibrary = platform::loadLibrary(runtimeLib);
  jvmSession->entryPoints = findRuntimeEntryPoints(jvmSession->runtimeLibrary);
  if (jvmSession->runtimeLibrary == nullptr) return failDiscovery(8);
  logMessage("Found JVM dll at %s\n", logText(runtimeLib).c_str());
  if (jvmSession->entryPoints.createJavaVM == nullptr ||
      jvmSession->entryPoints.getCreatedJavaVMs == nullptr) {
    logMessage("The runtime library %s lacks the Java invocation functions\n", logText(runtimeLib).c_str());
  }
}

std::optional<std::string> vmMarkerFolder() {
  std::optional<platform::RegistryKey> key =
      platform::openRegistryKey(platform::RegistryRoot::localMachine, kShellFoldersKey);
  if (!key) return std::nullopt;
  std::optional<std::u16string> commonAppData = readRegistryText(*key, u"Common AppData");
  if (!commonAppData) return std::nullopt;
  std::u16string folder = *commonAppData;
  folder += platform::kPathSeparatorWide;
  folder += u"Kvantrel";
  folder += platform::kPathSeparatorWide;
  std::optional<std::string> narrow = wideToAnsi(folder.c_str());
  if (!narrow || narrow->size() >= kMarkerFolderCapacity) {
    logMessage("The marker folder under %s cannot be used; no marker files are read\n",
               logText(*commonAppData).c_str());
    return std::nullopt;
  }
  return narrow;
}

}  // namespace xplug
