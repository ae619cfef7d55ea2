// Where a Linux server's conventions put things: the Java runtime found the way Linux programs that
// embed Java find it, and the marker folder (the user's configuration folder, else /etc/opt). Built into the
// Linux module only; the Windows conventions are in windows_conventions.cpp.
//
// The runtime is looked for in this order, each step logged:
//   1. JAVA_HOME, when set: the administrator's choice, so a runtime that is missing there or built for
//      another machine fails start-up instead of starting some other Java;
//   2. Debian's and Ubuntu's system default, /usr/lib/jvm/default-java;
//   3. the `java` command on PATH, followed through its links to the runtime it belongs to;
//   4. the newest runtime under /usr/lib/jvm.
// In each runtime folder the library is lib/server/libjvm.so (Java 9 and later),
// jre/lib/<arch>/server/libjvm.so (a Java 8 JDK) or lib/<arch>/server/libjvm.so (a Java 8 runtime).
// A library built for another machine (an arm64 runtime beside an x86_64 module) is never loaded.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "jvm/discovery_testing.h"
#include "jvm/java_runtime.h"
#include "jvm/jvm_session.h"
#include "jvm/vm_creation.h"
#include "log/plugin_log.h"
#include "platform/platform.h"
#include "text/string_conversions.h"

namespace xplug {

namespace {

LinuxSystemFolders* folderOverride = nullptr;

std::string defaultJavaFolder() {
  return folderOverride ? folderOverride->defaultJava : platform::kDefaultJavaFolder;
}
std::string systemJvmFolder() {
  return folderOverride ? folderOverride->jvmFolder : platform::kSystemJvmFolder;
}

// Error numbers of the Linux discovery (the texts are the platform's kJavaMissingMessages).
constexpr int kErrorNoRuntime = 2;
constexpr int kErrorJavaHomeEmpty = 3;
constexpr int kErrorJavaHomeOtherMachine = 4;
constexpr int kErrorLibraryDoesNotLoad = 8;

void failDiscovery(int errorNumber) {
  jvmSession->jvmError = javaMissingMessage(errorNumber);
  logMessage("%s\n", jvmSession->jvmError);
}

// A runtime folder's library, the lib folder beside it, and whether it is the old layout.
struct RuntimeLayout {
  std::string library;
  std::string libFolder;
  bool javaEight = false;
};

bool isFile(const std::string& path) {
  return platform::pathExists(path.c_str());
}

// The folder part of a path: everything before its last separator.
std::string parentOf(const std::string& path) {
  const std::size_t separator = path.rfind('/');
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

std::optional<RuntimeLayout> runtimeLayoutIn(const std::string& home) {
  const std::string arch = platform::kJavaArchFolder;
  const RuntimeLayout layouts[] = {
      {home + "/lib/server/libjvm.so", home + "/lib", false},
      {home + "/jre/lib/" + arch + "/server/libjvm.so", home + "/jre/lib", true},
      {home + "/lib/" + arch + "/server/libjvm.so", home + "/lib", true},
  };
  for (const RuntimeLayout& layout : layouts) {
    if (isFile(layout.library)) return layout;
  }
  return std::nullopt;
}

enum class Machine { ours, other, unknown };

struct ElfIdentity {
  Machine machine = Machine::unknown;
  unsigned number = 0;
  int bits = 0;
};

// The machine an ELF file is built for, from its header; unknown for a file that is no ELF file (the
// loader then says what is wrong with it).
ElfIdentity elfIdentity(const std::string& path) {
  ElfIdentity identity;
  platform::OwnedFile file(platform::openFile(path.c_str(), "rb"));
  unsigned char header[20] = {};
  if (!file || std::fread(header, 1, sizeof header, file.get()) != sizeof header) return identity;
  if (std::memcmp(header,
                  "\x7f"
                  "ELF",
                  4) != 0 ||
      (header[4] != 1 && header[4] != 2))
    return identity;
  identity.bits = header[4] == 2 ? 64 : 32;
  // EI_DATA 1 is little-endian, 2 big-endian: the machine number is read in the file's own order.
  identity.number = header[5] == 2 ? (header[18] << 8 | header[19]) : (header[19] << 8 | header[18]);
  const bool ours =
      header[4] == platform::kElfClass && header[5] == 1 && identity.number == platform::kElfMachine;
  identity.machine = ours ? Machine::ours : Machine::other;
  return identity;
}

// The runtime's version from its release file (JAVA_VERSION="17.0.15" or "1.8.0_392") as numbers, 1.x
// counted as x. Without a release file the old layout tells Java 8; a runtime of the current layout then
// has no version (the options that depend on it are left out).
std::vector<int> runtimeVersion(const std::string& home, const RuntimeLayout& layout) {
  std::vector<int> numbers;
  for (const std::string& folder : {home, home + "/.."}) {
    platform::OwnedFile release(platform::openFile((folder + "/release").c_str(), "r"));
    char line[256];
    while (release && std::fgets(line, sizeof line, release.get()) != nullptr) {
      const char* value = std::strstr(line, "JAVA_VERSION=\"");
      if (value != line) continue;
      value += std::strlen("JAVA_VERSION=\"");
      int number = 0;
      bool inNumber = false;
      for (const char* p = value; *p != '\0' && *p != '"'; ++p) {
        if (*p >= '0' && *p <= '9') {
          number = std::min(number * 10 + (*p - '0'), 1000000);
          inNumber = true;
        } else if (inNumber) {
          numbers.push_back(number);
          number = 0;
          inNumber = false;
        }
      }
      if (inNumber) numbers.push_back(number);
      if (numbers.size() > 1 && numbers[0] == 1) numbers.erase(numbers.begin());
      if (!numbers.empty()) return numbers;
    }
  }
  if (layout.javaEight) return {8};
  return {};
}

std::string versionText(const std::vector<int>& version) {
  // Java 8 and older name themselves 1.x, the form the VM options are chosen by.
  if (!version.empty() && version[0] <= 8) return "1." + std::to_string(version[0]);
  return version.empty() ? std::string() : std::to_string(version[0]);
}

// The order of runtimes by version; one of the current layout whose version is unknown counts as Java 9,
// the first of that layout.
std::vector<int> orderingVersion(const std::vector<int>& version) {
  return version.empty() ? std::vector<int>{9} : version;
}

struct Candidate {
  std::string home;
  RuntimeLayout layout;
  std::vector<int> version;
  std::string source;
};

enum class Verdict { usable, missing, otherMachine };

// Looks at one runtime folder found by `source`; logs what it finds when it cannot be used.
Verdict examine(const std::string& home, const std::string& source, Candidate* candidate) {
  std::optional<RuntimeLayout> layout = runtimeLayoutIn(home);
  if (!layout) {
    logMessage(
        "Java runtime discovery: %s (%s) holds no lib/server/libjvm.so nor jre/lib/%s/server/libjvm.so\n",
        home.c_str(), source.c_str(), platform::kJavaArchFolder);
    return Verdict::missing;
  }
  const ElfIdentity identity = elfIdentity(layout->library);
  if (identity.machine == Machine::other) {
    logMessage(
        "Java runtime discovery: %s (%s) is built for another machine (ELF machine %u, %d-bit); this plug-in "
        "needs a %d-bit %s runtime\n",
        layout->library.c_str(), source.c_str(), identity.number, identity.bits,
        static_cast<int>(sizeof(void*) * 8), platform::kJavaArchFolder);
    return Verdict::otherMachine;
  }
  *candidate = Candidate{home, *layout, runtimeVersion(home, *layout), source};
  return Verdict::usable;
}

// The runtime folder a `java` command belongs to: its real path's bin folder's parent.
std::optional<std::string> javaCommandOnPath() {
  const std::optional<std::string> path = platform::getEnvironment("PATH");
  if (!path) return std::nullopt;
  std::size_t start = 0;
  while (start <= path->size()) {
    std::size_t end = path->find(':', start);
    if (end == std::string::npos) end = path->size();
    const std::string folder = path->substr(start, end - start);
    start = end + 1;
    if (folder.empty() || folder[0] != '/') continue;
    const std::string command = folder + "/java";
    if (!isFile(command)) continue;
    std::optional<std::string> real = platform::longPathName(command);
    if (!real) continue;
    logMessage("Java runtime discovery: the java command on PATH is %s, which is %s\n", command.c_str(),
               real->c_str());
    const std::string bin = parentOf(*real);
    if (bin.size() < 4 || bin.compare(bin.size() - 4, 4, "/bin") != 0) return std::nullopt;
    return parentOf(bin);
  }
  return std::nullopt;
}

// The newest usable runtime among the folders under the system's JVM folder (links followed, each
// runtime looked at once).
std::optional<Candidate> newestSystemRuntime() {
  const std::string root = systemJvmFolder();
  std::vector<std::string> homes;
  for (const std::string& name : platform::listDirectory(root.c_str())) {
    if (std::optional<std::string> real = platform::longPathName(root + "/" + name)) homes.push_back(*real);
  }
  std::sort(homes.begin(), homes.end());
  homes.erase(std::unique(homes.begin(), homes.end()), homes.end());
  std::optional<Candidate> newest;
  for (const std::string& home : homes) {
    Candidate candidate;
    if (!runtimeLayoutIn(home)) continue;  // a folder of links or documentation, not a runtime
    if (examine(home, "under " + root, &candidate) != Verdict::usable) continue;
    if (!newest || orderingVersion(candidate.version) > orderingVersion(newest->version)) {
      newest = std::move(candidate);
    }
  }
  return newest;
}

// Loads the runtime found and records it in the session.
void loadRuntime(const Candidate& runtime) {
  const std::optional<std::u16string> library = narrowPathToWide(runtime.layout.library.c_str());
  const std::optional<std::u16string> libFolder = narrowPathToWide(runtime.layout.libFolder.c_str());
  if (!library || !libFolder) {
    logMessage("Java runtime discovery: the path %s cannot be read as text\n",
               runtime.layout.library.c_str());
    return failDiscovery(kErrorLibraryDoesNotLoad);
  }
  jvmSession->javaLibDir = *libFolder;
  const std::optional<std::u16string> version = ansiToWide(versionText(runtime.version).c_str());
  jvmSession->runtimeVersion = version.value_or(std::u16string());
  jvmSession->runtimeLibrary = platform::loadLibrary(*library);
  jvmSession->entryPoints = findRuntimeEntryPoints(jvmSession->runtimeLibrary);
  if (jvmSession->runtimeLibrary == nullptr) {
    logMessage("The Java runtime library %s does not load: %s\n", runtime.layout.library.c_str(),
               platform::lastLibraryLoadError().c_str());
    return failDiscovery(kErrorLibraryDoesNotLoad);
  }
  const std::string shownVersion =
      runtime.version.empty() ? "of unknown version" : versionText(runtime.version);
  logMessage("Found JVM library at %s: Java %s, found through %s\n", runtime.layout.library.c_str(),
             shownVersion.c_str(), runtime.source.c_str());
  if (jvmSession->entryPoints.createJavaVM == nullptr ||
      jvmSession->entryPoints.getCreatedJavaVMs == nullptr) {
    logMessage("The runtime library %s lacks the Java invocation functions\n",
               runtime.layout.library.c_str());
  }
}

}  // namespace

void setLinuxSystemFolders(const LinuxSystemFolders& folders) {
  delete folderOverride;
  folderOverride = new LinuxSystemFolders(folders);
}

void restoreLinuxSystemFolders() {
  delete folderOverride;
  folderOverride = nullptr;
}

void locateJavaRuntime() {
  Candidate runtime;
  const std::optional<std::string> javaHome = platform::getEnvironment("JAVA_HOME");
  if (javaHome && !javaHome->empty()) {
    logMessage("Java runtime discovery: JAVA_HOME is %s\n", javaHome->c_str());
    switch (examine(*javaHome, "JAVA_HOME", &runtime)) {
      case Verdict::usable:
        return loadRuntime(runtime);
      case Verdict::missing:
        return failDiscovery(kErrorJavaHomeEmpty);
      case Verdict::otherMachine:
        return failDiscovery(kErrorJavaHomeOtherMachine);
    }
  }
  logMessage("Java runtime discovery: JAVA_HOME is not set\n");

  const std::string defaultJava = defaultJavaFolder();
  if (platform::pathExists(defaultJava.c_str())) {
    if (examine(defaultJava, "the system's default Java", &runtime) == Verdict::usable) {
      return loadRuntime(runtime);
    }
  } else {
    logMessage("Java runtime discovery: there is no %s\n", defaultJava.c_str());
  }

  if (std::optional<std::string> home = javaCommandOnPath()) {
    if (examine(*home, "the java command on PATH", &runtime) == Verdict::usable) return loadRuntime(runtime);
  } else {
    logMessage("Java runtime discovery: no java command on PATH leads to a Java runtime\n");
  }

  if (std::optional<Candidate> newest = newestSystemRuntime()) return loadRuntime(*newest);
  logMessage("Java runtime discovery: no Java runtime for this machine under %s\n",
             systemJvmFolder().c_str());
  failDiscovery(kErrorNoRuntime);
}

// The user's own marker folder when there is one ($XDG_CONFIG_HOME/Kvantrel/, by default
// ~/.config/Kvantrel/), so that a plug-in writer switches the debugger on without writing in /etc;
// else the machine's.
std::optional<std::string> vmMarkerFolder() {
  if (folderOverride) return folderOverride->markerFolder;
  std::optional<std::string> config = platform::getEnvironment("XDG_CONFIG_HOME");
  if (!config || config->empty()) {
    const std::optional<std::string> home = platform::getEnvironment("HOME");
    if (home && !home->empty()) config = *home + "/.config";
  }
  if (config && !config->empty()) {
    const std::string user = *config + "/" + platform::kMarkerFolderName + "/";
    if (platform::pathExists(user.c_str())) return user;
  }
  return std::string(platform::kMarkerFolder);
}

}  // namespace xplug
