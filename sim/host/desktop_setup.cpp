/*
 * Prepares the process so the plug-in module can find a Java runtime and the user's folders.
 * registerJavaRuntime and registerDocumentsFolder each set the environment variable the Linux
 * module reads and also write the matching registry value for the simulated Windows desktop;
 * registerCommonAppData writes only the registry. defaultJavaHome picks a runtime from the build's
 * configured home, then JAVA_HOME, then the first java found on PATH. userDocumentsFolder reads
 * back what registerDocumentsFolder set, falling back to HOME's Documents.
 */
#include "fmsim/desktop_setup.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "simdesktop/code_pages.h"
#include "simdesktop/registry.h"

namespace fmsim {
namespace {

namespace fs = std::filesystem;

// Registry values are UTF-16, while paths and versions here are narrow strings.
std::u16string wide(const std::string& text) {
  return simdesktop::utf16FromUtf8(text);
}

// The major version from the runtime's "release" file (JAVA_VERSION="17.0.15"); Java 8 and older
// number themselves 1.x and keep that form, as their registry entries do.
std::string runtimeVersion(const fs::path& home) {
  std::ifstream release(home / "release");
  std::string line;
  while (std::getline(release, line)) {
    const std::string key = "JAVA_VERSION=\"";
    // Only a line that begins with the key counts; rfind at position 0 tests the prefix.
    if (line.rfind(key, 0) != 0) continue;
    std::string version = line.substr(key.size());
    version = version.substr(0, version.find('"'));
    // "1.8.0_402" finds the '.' searched from index 2 at index 3, giving "1.8"; "17.0.15" gives
    // "17".
    if (version.rfind("1.", 0) == 0) return version.substr(0, version.find('.', 2));
    return version.substr(0, version.find('.'));
  }
  // With no release file or no JAVA_VERSION line, the version is taken as 17.
  return "17";
}

}  // namespace

std::optional<std::string> defaultJavaHome() {
  std::error_code ignored;
#ifdef FMSIM_BUILD_JAVA_HOME
  // The build's runtime is used only if its libjvm.so is present.
  if (fs::exists(fs::path(FMSIM_BUILD_JAVA_HOME) / "lib/server/libjvm.so", ignored))
    return FMSIM_BUILD_JAVA_HOME;
#endif
  // A set, non-empty JAVA_HOME is returned without any check.
  if (const char* home = std::getenv("JAVA_HOME"); home != nullptr && *home != '\0') return std::string(home);
  const char* path = std::getenv("PATH");
  std::string list = path != nullptr ? path : "";
  size_t start = 0;
  // Using <= also visits the entry after a trailing ':'. An empty entry yields a path with an
  // empty parent, which the check below skips.
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    fs::path java = fs::path(list.substr(start, end - start)) / "java";
    if (!java.parent_path().empty() && fs::exists(java, ignored)) {
      // canonical resolves links to the real binary, so the home is two levels above it:
      // <home>/bin/java gives <home>.
      fs::path real = fs::canonical(java, ignored);
      if (!ignored) return real.parent_path().parent_path().string();
    }
    // After the last entry, end + 1 passes the size and the loop ends.
    start = end + 1;
  }
  return std::nullopt;
}

bool registerJavaRuntime(const std::string& javaHome, std::string& error) {
  const fs::path home(javaHome);
  const fs::path library = home / "lib" / "server" / "libjvm.so";
  std::error_code ignored;
  // Fails before touching the environment or the registry, so a wrong home leaves nothing half
  // set.
  if (!fs::exists(library, ignored)) {
    error = "no Java runtime at " + javaHome + " (" + library.string() + " is missing)";
    return false;
  }
  // The Linux module finds Java the Linux way, JAVA_HOME first; the simulated Windows desktop's module
  // reads the registry values below.
  setenv("JAVA_HOME", javaHome.c_str(), 1);
  const std::string version = runtimeVersion(home);
  // Per-version subkey: version "17" gives kJavaRuntimeKey\17, which the CurrentVersion value
  // names.
  const std::u16string versionKey = std::u16string(kJavaRuntimeKey) + u"\\" + wide(version);
  simdesktop::setRegistryString(simdesktop::RegistryRoot::localMachine, kJavaRuntimeKey, u"CurrentVersion",
                                wide(version));
  simdesktop::setRegistryString(simdesktop::RegistryRoot::localMachine, versionKey, u"JavaHome",
                                wide(javaHome));
  simdesktop::setRegistryString(simdesktop::RegistryRoot::localMachine, versionKey, u"RuntimeLib",
                                wide(library.string()));
  return true;
}

void registerDocumentsFolder(const std::string& folder) {
  std::error_code ignored;
  // A failure to create the folder is ignored; the folder is registered either way.
  fs::create_directories(folder, ignored);
  // The Linux module's documents folder is XDG's; the simulated Windows desktop's is the registry's.
  setenv("XDG_DOCUMENTS_DIR", folder.c_str(), 1);
  simdesktop::setRegistryString(simdesktop::RegistryRoot::currentUser, kShellFoldersKey, u"Personal",
                                wide(folder));
}

void registerCommonAppData(const std::string& folder) {
  simdesktop::setRegistryString(simdesktop::RegistryRoot::localMachine, kShellFoldersKey, u"Common AppData",
                                wide(folder));
}

std::string userDocumentsFolder() {
  // Prefers XDG_DOCUMENTS_DIR, so after registerDocumentsFolder this returns the folder registered
  // there.
  if (const char* documents = std::getenv("XDG_DOCUMENTS_DIR"); documents != nullptr && *documents != '\0') {
    return documents;
  }
  const char* home = std::getenv("HOME");
  return (fs::path(home != nullptr && *home != '\0' ? home : "/tmp") / "Documents").string();
}

}  // namespace fmsim
