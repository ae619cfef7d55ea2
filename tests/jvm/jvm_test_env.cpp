/*
 * Gives the JVM tests a shared harness. It supplies a temporary folder that is deleted with its
 * contents, and a simulated desktop whose registry and message boxes are cleared and whose
 * Documents, shared data and TEMP folders point into that folder. It can register a runtime in the
 * registry, and it captures standard output as log messages with their prefix removed. Tests call
 * prepareDesktop and then resetModuleState in SetUp, so each test starts from an empty registry
 * and a default session. A LogCapture holds stdout from its construction until lines() is first
 * called, so captures are used one at a time.
 */
#include "jvm_test_env.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "fmsim/desktop_setup.h"
#include "jvm/jvm_session.h"
#include "log/plugin_log.h"
#include "session/host_session.h"
#include "simdesktop/registry.h"
#include "simdesktop/user_interface.h"
#include "testsupport/test_folder.h"
#include "testsupport/test_runtime.h"

namespace xplug::testing {

// makeTestFolder's failure shows as an empty path. It is reported without stopping the test.
TempFolder::TempFolder() : path_(makeTestFolder("jvm-").string()) {
  if (path_.empty()) ADD_FAILURE() << "cannot make a test folder";
}

TempFolder::~TempFolder() {
  // Uses the error_code overload, so a failed removal cannot throw from a destructor.
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

void writeFile(const std::string& path, const std::string& content) {
  // Makes the missing parent folders first, so callers can write a marker into a folder that does
  // not exist yet.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
  // Inside a void helper, ASSERT returns only from writeFile and the calling test goes on.
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// Clears the registry and message boxes, then registers Documents and shared data folders inside
// the temporary folder.
void prepareDesktop(const TempFolder& root) {
  simdesktop::clearRegistry();
  simdesktop::clearMessageBoxes();
  std::string documents = root / "Documents";
  std::string appData = root / "ProgramData";
  std::filesystem::create_directories(documents);
  std::filesystem::create_directories(appData);
  fmsim::registerDocumentsFolder(documents);
  fmsim::registerCommonAppData(appData);
  // TEMP points into the test folder, where createJvm reads or makes logging.properties.
  std::string temp = root / "Temp";
  std::filesystem::create_directories(temp);
  ::setenv("TEMP", temp.c_str(), 1);
}

// Writes CurrentVersion under the old key, then JavaHome and RuntimeLib under the version's own
// subkey, so version "17" uses the subkey "...\17".
void registerRuntime(const std::u16string& version, const std::u16string& javaHome,
                     const std::u16string& runtimeLib) {
  simdesktop::setRegistryString(simdesktop::RegistryRoot::localMachine, fmsim::kJavaRuntimeKey,
                                u"CurrentVersion", version);
  std::u16string versionKey = std::u16string(fmsim::kJavaRuntimeKey) + u"\\" + version;
  simdesktop::setRegistryString(simdesktop::RegistryRoot::localMachine, versionKey, u"JavaHome", javaHome);
  simdesktop::setRegistryString(simdesktop::RegistryRoot::localMachine, versionKey, u"RuntimeLib",
                                runtimeLib);
}

std::string jdkHome() {
  return testJavaHome();
}
std::string jdkRuntimeLibrary() {
  return testJvmLibrary();
}

// Ends with a slash, so callers append a marker's name directly.
std::string markerFolder(const TempFolder& root) {
  return root / "ProgramData/Kvantrel/";
}

LogCapture::LogCapture() {
  ::testing::internal::CaptureStdout();
}

// Ends a capture that was never read, so the next LogCapture can start one.
LogCapture::~LogCapture() {
  lines();
}

// The first call stops capturing and splits the output. Later calls return the same stored lines.
const std::vector<std::string>& LogCapture::lines() {
  if (running_) {
    running_ = false;
    lines_ = logMessages(::testing::internal::GetCapturedStdout());
  }
  return lines_;
}

std::vector<std::string> logMessages(const std::string& text) {
  std::vector<std::string> messages;
  std::istringstream in(text);
  std::string line;
  // Matches "(C++ " followed by any 24 characters and ") ". regex_replace removes every match in
  // the line, not only a leading one.
  static const std::regex prefix(R"(\(C\+\+ .{24}\) )");
  while (std::getline(in, line)) {
    // A message without a line break of its own has the next one's prefix inside its line.
    messages.push_back(std::regex_replace(line, prefix, ""));
  }
  return messages;
}

::testing::AssertionResult containsInOrder(const std::vector<std::string>& lines,
                                           const std::vector<std::string>& expected) {
  // Matches expected texts as a subsequence, and each line can match at most one of them. For
  // lines {a, b, a} and expected {a, a}, next reaches 2 and the check succeeds. An empty expected
  // list always succeeds.
  std::size_t next = 0;
  for (const std::string& line : lines) {
    if (next < expected.size() && line == expected[next]) ++next;
  }
  if (next == expected.size()) return ::testing::AssertionSuccess();
  std::string shown;
  for (const std::string& line : lines) shown += "  " + line + "\n";
  // Names only the first text that could not be matched, then shows every captured line.
  return ::testing::AssertionFailure() << "missing \"" << expected[next] << "\" (in order) in:\n" << shown;
}

// Replaces both sessions with default objects and resets the log file's path, so state from the
// previous test cannot leak into the next.
void resetModuleState() {
  *jvmSession = JvmSession{};
  hostSession = HostSession{};
  resetLogFilePath();
}

}  // namespace xplug::testing
