// Runtime discovery against the simulated registry: each broken installation gives its own error,
// and a good one extends PATH and loads the runtime library. No VM is created.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <ostream>
#include <string>

#include "jvm/java_runtime.h"
#include "jvm/jvm_session.h"
#include "jvm/vm_attach.h"
#include "jvm_test_env.h"
#include "simdesktop/registry.h"

namespace xplug {
namespace {

using testing::LogCapture;
using testing::TempFolder;

// The older registry key, which discovery reads before the newer JRE and JDK keys. The broken
// cases write under it, and deleting it leaves no runtime registered under it.
constexpr char16_t kRuntimeKey[] = u"Software\\JavaSoft\\Java Runtime Environment";

// Widens each byte into one UTF-16 unit. That is enough for the ASCII paths and version texts used
// in these tests.
std::u16string widen(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}
// Keeps the low byte of each UTF-16 unit. It is used to compare session strings with byte strings
// and to label failures with a key's name.
std::string narrow(const std::u16string& text) {
  return std::string(text.begin(), text.end());
}

// Reads PATH as it is now. An unset variable reads as empty, so the EmptyPath and UnsetPath cases
// expect the same text.
std::string pathVariable() {
  const char* path = std::getenv("PATH");
  return path != nullptr ? path : "";
}

// Gives every discovery test a cleared registry, a default session and a known PATH, so each test
// can check exactly what discovery appended.
class RuntimeDiscoveryTest : public ::testing::Test {
 protected:
  // prepareDesktop runs first so the registry is empty before the session is reset. PATH is then
  // fixed at "/usr/bin:/bin", the value the tests compare against to see whether discovery
  // extended it.
  void SetUp() override {
    testing::prepareDesktop(temp_);
    testing::resetModuleState();
    ::setenv("PATH", "/usr/bin:/bin", 1);
  }

  // Holds the simulated desktop's folders and removes them when the test ends.
  TempFolder temp_;
};

// One faulty installation, together with how far discovery must get before it fails.
struct BrokenRuntime {
  const char* name;
  // Writes the case's registry values into the freshly cleared registry before discovery runs.
  std::function<void()> install;
  // The number discovery must report, checked through the text javaMissingMessage gives for it.
  int error;
  // Whether discovery got far enough to record the lib folder, and to extend PATH.
  bool libDirSet;
  bool pathExtended;
};

// Test names and failure messages show the case by its name.
void PrintTo(const BrokenRuntime& param, std::ostream* out) {
  *out << param.name;
}

// Writes under the local-machine root, the root that discovery reads.
void setString(const std::u16string& key, const char16_t* name, const std::u16string& value) {
  simdesktop::setRegistryString(simdesktop::RegistryRoot::localMachine, key, name, value);
}
// The version subkey for CurrentVersion "17", where JavaHome and RuntimeLib are looked up.
const std::u16string kVersionKey = std::u16string(kRuntimeKey) + u"\\17";

class BrokenRuntimeTest : public RuntimeDiscoveryTest, public ::testing::WithParamInterface<BrokenRuntime> {};

// Each case must fail with its own message and log that message. It must load no library and find
// no entry point, and it may touch the lib folder and PATH only as far as the failing step allows.
TEST_P(BrokenRuntimeTest, SetsItsErrorAndLogsIt) {
  GetParam().install();
  LogCapture log;
  locateJavaRuntime();

  // ASSERT stops the test if no message exists, before the null would be turned into a std::string
  // below.
  const char* expected = javaMissingMessage(GetParam().error);
  ASSERT_NE(expected, nullptr);
  EXPECT_EQ(jvmSession->jvmError, expected);
  // For example, error 4 must end with " (error 4)".
  std::string ending = " (error " + std::to_string(GetParam().error) + ")";
  EXPECT_TRUE(std::string(expected).ends_with(ending)) << expected;
  EXPECT_TRUE(testing::containsInOrder(log.lines(), {expected}));
  EXPECT_EQ(jvmSession->runtimeLibrary, nullptr);
  EXPECT_EQ(jvmSession->entryPoints.createJavaVM, nullptr);
  // The lib folder is recorded once JavaHome has been read. RuntimeLibMissing (error 6) has one,
  // while JavaHomeMissing (error 5) has none.
  EXPECT_EQ(jvmSession->javaLibDir.empty(), !GetParam().libDirSet);
  // Only a failed load comes after PATH is extended. The check compares with the fixture's PATH
  // and not with the exact new text.
  if (GetParam().pathExtended) {
    EXPECT_NE(pathVariable(), "/usr/bin:/bin");
  } else {
    EXPECT_EQ(pathVariable(), "/usr/bin:/bin");
  }
}

// The cases follow discovery's steps, each getting one step further than the case before. The
// result is errors 2 through 8, with 3 used for both malformed CurrentVersion values.
INSTANTIATE_TEST_SUITE_P(
    EachStep, BrokenRuntimeTest,
    ::testing::Values(
        BrokenRuntime{"NoJavaSoftKey", [] {}, 2, false, false},
        BrokenRuntime{"CurrentVersionIsANumber",
                      [] {
                        // CurrentVersion stored as a number instead of a string.
                        simdesktop::setRegistryDword(simdesktop::RegistryRoot::localMachine, kRuntimeKey,
                                                     u"CurrentVersion", 17);
                      },
                      3, false, false},
        BrokenRuntime{"CurrentVersionWithoutTerminator",
                      [] {
                        // A string value holding the two UTF-16 units of "17" with no terminating
                        // zero. It must be reported as the same error 3 as a value of the wrong
                        // type.
                        simdesktop::setRegistryRawValue(simdesktop::RegistryRoot::localMachine, kRuntimeKey,
                                                        u"CurrentVersion", simdesktop::kRegSz,
                                                        {'1', 0, '7', 0});
                      },
                      3, false, false},
        BrokenRuntime{"VersionKeyMissing", [] { setString(kRuntimeKey, u"CurrentVersion", u"17"); }, 4, false,
                      false},
        BrokenRuntime{"JavaHomeMissing",
                      [] {
                        // The version key and RuntimeLib exist but JavaHome does not, so discovery
                        // stops at error 5 before it records a lib folder.
                        setString(kRuntimeKey, u"CurrentVersion", u"17");
                        setString(kVersionKey, u"RuntimeLib", u"/opt/jre/lib/server/libjvm.so");
                      },
                      5, false, false},
        BrokenRuntime{"RuntimeLibMissing",
                      [] {
                        // JavaHome is present, so javaLibDir is already set when the missing
                        // RuntimeLib gives error 6.
                        setString(kRuntimeKey, u"CurrentVersion", u"17");
                        setString(kVersionKey, u"JavaHome", u"/opt/jre");
                      },
                      6, true, false},
        BrokenRuntime{"RuntimeLibWithoutFolder",
                      [] { testing::registerRuntime(u"17", u"/opt/jre", u"libjvm.so"); }, 7, true, false},
        BrokenRuntime{"RuntimeLibDoesNotLoad",
                      [] { testing::registerRuntime(u"17", u"/opt/jre", u"/opt/jre/lib/server/libjvm.so"); },
                      8, true, true}),
    [](const ::testing::TestParamInfo<BrokenRuntime>& param) { return std::string(param.param.name); });

// Java 9 and later register under JRE or JDK instead of the old key; the old key is read first.
TEST_F(RuntimeDiscoveryTest, NewerRuntimesAreFoundUnderTheJreAndJdkKeys) {
  // Each pass leaves a runtime under only one newer key. The deletes clear the old key and the
  // previous pass's JRE entry, so discovery must fall through to the key being tested.
  for (const char16_t* key : {u"Software\\JavaSoft\\JRE", u"Software\\JavaSoft\\JDK"}) {
    simdesktop::deleteRegistryKey(simdesktop::RegistryRoot::localMachine, kRuntimeKey);
    simdesktop::deleteRegistryKey(simdesktop::RegistryRoot::localMachine, u"Software\\JavaSoft\\JRE");
    setString(key, u"CurrentVersion", u"21");
    setString(std::u16string(key) + u"\\21", u"JavaHome", u"/opt/jdk21");
    setString(std::u16string(key) + u"\\21", u"RuntimeLib", widen(testing::jdkRuntimeLibrary()));
    // The session is not reset between passes, so the error is cleared here and the check sees
    // only this call's outcome.
    jvmSession->jvmError = nullptr;
    locateJavaRuntime();
    EXPECT_EQ(jvmSession->jvmError, nullptr) << narrow(key);
    // The lib folder is JavaHome plus "/lib", so "/opt/jdk21" gives "/opt/jdk21/lib".
    EXPECT_EQ(narrow(jvmSession->javaLibDir), "/opt/jdk21/lib") << narrow(key);
  }
  // The JDK key still holds a complete 21 runtime. An old-key entry without RuntimeLib gives error
  // 6, which shows that the old key was chosen over the working newer one.
  setString(kRuntimeKey, u"CurrentVersion", u"1.8");
  setString(std::u16string(kRuntimeKey) + u"\\1.8", u"JavaHome", u"/opt/jre8");
  locateJavaRuntime();
  EXPECT_EQ(jvmSession->jvmError, javaMissingMessage(6)) << "the old key is read before the newer ones";
  EXPECT_EQ(narrow(jvmSession->javaLibDir), "/opt/jre8/lib");
}

TEST(JavaMissingMessage, NamesWhereToGetJavaAndTheErrorNumber) {
  // Numbers 1 to 8 each have a message. 0 and 9, just outside that range, have none.
  for (int error = 1; error <= 8; ++error) {
    std::string text = javaMissingMessage(error);
    EXPECT_TRUE(
        text.starts_with("Kvantrel plugins require Java 8 or later, which is not installed on this "
                         "computer. Download it from https://"))
        << text;
    EXPECT_TRUE(text.ends_with(" (error " + std::to_string(error) + ")")) << text;
  }
  EXPECT_EQ(javaMissingMessage(0), nullptr);
  EXPECT_EQ(javaMissingMessage(9), nullptr);
}

// The runtime library's folder as the registry names it; discovery adds it to PATH.
std::string libraryFolder() {
  // Cuts the path at its last slash, so ".../lib/server/libjvm.so" gives ".../lib/server".
  std::string library = testing::jdkRuntimeLibrary();
  return library.substr(0, library.rfind('/'));
}

// One starting PATH and JavaHome, with the text that must come before the folders discovery
// appends.
struct PathCase {
  const char* name;
  // Cases where this is null also unset PATH, beyond what the fixture does.
  const char* pathBefore;  // null: unset
  // Written with or without a trailing slash; both forms must still give "/opt/jre/lib" and
  // "/opt/jre/bin".
  const char* javaHome;
  // Includes a separator only when the old PATH needs one. It is empty when PATH was empty or
  // unset, so no empty element is created.
  const char* pathAfterPrefix;
};

// Test names and failure messages show the case by its name.
void PrintTo(const PathCase& param, std::ostream* out) {
  *out << param.name;
}

class PathExtensionTest : public RuntimeDiscoveryTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathExtensionTest, AddsTheBinAndLibraryFoldersAndLoadsTheLibrary) {
  const PathCase& c = GetParam();
  // This overrides the PATH that the fixture's SetUp wrote.
  if (c.pathBefore != nullptr) {
    ::setenv("PATH", c.pathBefore, 1);
  } else {
    ::unsetenv("PATH");
  }
  // Registers the real test runtime library, so loading succeeds and the entry points can be
  // found.
  testing::registerRuntime(u"17", widen(c.javaHome), widen(testing::jdkRuntimeLibrary()));
  LogCapture log;
  locateJavaRuntime();

  EXPECT_EQ(jvmSession->jvmError, nullptr);
  EXPECT_EQ(narrow(jvmSession->javaLibDir), "/opt/jre/lib");
  // With "/usr/bin:/bin" the result is "/usr/bin:/bin:/opt/jre/bin:" followed by the library's
  // folder. With "/usr/bin:" the existing colon is reused.
  EXPECT_EQ(pathVariable(), std::string(c.pathAfterPrefix) + "/opt/jre/bin:" + libraryFolder());
  EXPECT_NE(jvmSession->runtimeLibrary, nullptr);
  EXPECT_NE(jvmSession->entryPoints.createJavaVM, nullptr);
  EXPECT_NE(jvmSession->entryPoints.getCreatedJavaVMs, nullptr);
  // The version comes from CurrentVersion as registered, not from the library.
  EXPECT_EQ(narrow(jvmSession->runtimeVersion), "17");
  EXPECT_TRUE(testing::containsInOrder(log.lines(), {"Found JVM dll at " + testing::jdkRuntimeLibrary()}));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PathExtensionTest,
    ::testing::Values(PathCase{"HomeWithoutSeparator", "/usr/bin:/bin", "/opt/jre", "/usr/bin:/bin:"},
                      PathCase{"HomeWithSeparator", "/usr/bin:/bin", "/opt/jre/", "/usr/bin:/bin:"},
                      PathCase{"PathEndingInSeparator", "/usr/bin:", "/opt/jre", "/usr/bin:"},
                      // An empty element would put the current folder on PATH.
                      PathCase{"EmptyPath", "", "/opt/jre", ""},
                      PathCase{"UnsetPath", nullptr, "/opt/jre", ""}),
    [](const ::testing::TestParamInfo<PathCase>& param) { return std::string(param.param.name); });

// Discovery does not look for folders already on PATH, so each call appends bin and the library
// folder again. After two calls the pair appears twice.
TEST_F(RuntimeDiscoveryTest, EveryStartUpRepeatsTheDiscovery) {
  testing::registerRuntime(u"17", u"/opt/jre", widen(testing::jdkRuntimeLibrary()));
  locateJavaRuntime();
  locateJavaRuntime();
  EXPECT_EQ(pathVariable(),
            "/usr/bin:/bin:/opt/jre/bin:" + libraryFolder() + ":/opt/jre/bin:" + libraryFolder());

  // A runtime removed since leaves the error of the latest attempt.
  simdesktop::deleteRegistryKey(simdesktop::RegistryRoot::localMachine, kRuntimeKey);
  // With the old key deleted and no newer key registered, error 2 replaces the earlier success.
  locateJavaRuntime();
  EXPECT_EQ(jvmSession->jvmError, javaMissingMessage(2));
}

// A library that loads without error leaves jvmError unset. The failure only shows when
// obtainJvmEnv tries to find or create a VM.
TEST_F(RuntimeDiscoveryTest, LibraryWithoutTheInvocationFunctionsCannotStartAVm) {
  testing::registerRuntime(u"17", u"/opt/jre", widen(XPLUG_TEST_OTHER_LIBRARY));
  LogCapture log;
  locateJavaRuntime();
  EXPECT_EQ(jvmSession->jvmError, nullptr);
  EXPECT_NE(jvmSession->runtimeLibrary, nullptr);
  EXPECT_EQ(jvmSession->entryPoints.createJavaVM, nullptr);
  EXPECT_EQ(jvmSession->entryPoints.getCreatedJavaVMs, nullptr);

  // Starts as true so the test can see obtainJvmEnv set it to false on failure.
  bool detachAfterCall = true;
  EXPECT_EQ(obtainJvmEnv(&detachAfterCall), nullptr);
  EXPECT_FALSE(detachAfterCall);
  EXPECT_EQ(jvmSession->jvmError, javaMissingMessage(1));
  // The expected order runs from discovery's warning, through the failed lookup of existing VMs
  // and the fallback to creating one, to the failed creation and its error 1.
  EXPECT_TRUE(testing::containsInOrder(
      log.lines(),
      {"The runtime library " + std::string(XPLUG_TEST_OTHER_LIBRARY) +
           " lacks the Java invocation functions",
       "*** SEVERE: Could not locate JNI_GetCreatedJavaVMs routine", "No existing JVM found; creating one.",
       "*** SEVERE: Could not locate JNI_CreateJavaVM routine", "Error while creating JVM: -1",
       "Failed to create JVM because of an error: " + std::string(javaMissingMessage(1))}));
}

}  // namespace
}  // namespace xplug
