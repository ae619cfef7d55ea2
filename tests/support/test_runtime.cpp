/*
 * Finds the Java runtime the VM tests use and reads runtimes' release files for their feature
 * release and architecture, so that a runtime new enough for this machine can be picked. It also
 * picks out the warning lines a runtime prints from captured text.
 */
#include "testsupport/test_runtime.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace xplug::testing {

namespace fs = std::filesystem;

std::string testJavaHome() {
  const char* chosen = std::getenv("XPLUG_TEST_RUNTIME");
  // An unset or empty XPLUG_TEST_RUNTIME falls back to the folder the build compiled in.
  return chosen != nullptr && *chosen != '\0' ? std::string(chosen) : std::string(XPLUG_TEST_JAVA_HOME);
}

std::string testJvmLibrary() {
  return testJavaHome() + "/lib/server/libjvm.so";
}

namespace {

// The value of a release file's line KEY="value"; empty when there is none.
std::string releaseValue(const std::string& javaHome, const std::string& name) {
  std::ifstream release(fs::path(javaHome) / "release");
  const std::string key = name + "=\"";
  for (std::string line; std::getline(release, line);) {
    // Only lines that begin with the key count, and the first such line wins; a missing release
    // file reads as no lines.
    if (line.rfind(key, 0) != 0) continue;
    const std::string value = line.substr(key.size());
    return value.substr(0, value.find('"'));
  }
  return {};
}

}  // namespace

std::optional<int> runtimeRelease(const std::string& javaHome) {
  std::string version = releaseValue(javaHome, "JAVA_VERSION");
  if (version.rfind("1.", 0) == 0) version.erase(0, 2);
  // The leading digits are the release: "25.0.3" stops at the dot after 2 digits and gives 25, and
  // "1.8.0_392", once "1." is dropped, gives 8. A value of only digits counts in full.
  const std::size_t digits = std::min(version.find_first_not_of("0123456789"), version.size());
  // No digits, as for an empty or missing value, gives none; the six-digit cap keeps stoi in
  // range.
  if (digits == 0 || digits > 6) return std::nullopt;
  return std::stoi(version.substr(0, digits));
}

std::optional<std::string> runtimeOfRelease(int minimum) {
  // The runtime must be built for the machine of the tests' own (a 32-bit build's tests load an i386 VM).
  const std::string architecture = releaseValue(testJavaHome(), "OS_ARCH");
  const auto fits = [minimum, &architecture](const std::string& home) {
    std::error_code ignored;
    const std::optional<int> release = runtimeRelease(home);
    return release && *release >= minimum && releaseValue(home, "OS_ARCH") == architecture &&
           fs::exists(fs::path(home) / "lib/server/libjvm.so", ignored);
  };
  if (fits(testJavaHome())) return testJavaHome();
  std::optional<std::string> newest;
  std::error_code error;
  const char* folder = std::getenv("XPLUG_JVM_FOLDER");
  const fs::path runtimes = folder != nullptr && *folder != '\0' ? folder : "/usr/lib/jvm";
  for (const fs::directory_entry& entry : fs::directory_iterator(runtimes, error)) {
    const std::string home = entry.path().string();
    // Releases are read again for the comparison; on a tie, the runtime found first stays, in the
    // folder's own listing order.
    if (fits(home) && (!newest || *runtimeRelease(home) > *runtimeRelease(*newest))) newest = home;
  }
  return newest;
}

std::vector<std::string> runtimeWarnings(const std::string& text) {
  std::vector<std::string> warnings;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("WARNING: ") != std::string::npos || line.find("VM warning: ") != std::string::npos)
      warnings.push_back(line);
  }
  return warnings;
}

}  // namespace xplug::testing
