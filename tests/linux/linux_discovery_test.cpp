// The Linux module's Java discovery against runtime folders made for each case: every step of the order
// (JAVA_HOME, default-java, java on PATH, the newest runtime under the JVM folder), both layouts, and
// each failure with its log line and error. The runtime library of a found runtime is the build's real
// one, loaded but never started.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "jvm/discovery_testing.h"
#include "jvm/java_runtime.h"
#include "jvm/jvm_session.h"
#include "jvm/vm_creation.h"
#include "platform/platform.h"
#include "testsupport/test_folder.h"

namespace xplug {
namespace {

namespace fs = std::filesystem;

// How makeRuntime makes a runtime's library: a link to the build's real runtime library, an ELF
// header for the other machine, or plain text that no loader accepts.
enum class Library { real, otherMachine, notALibrary };

// Keeps only the low byte of each UTF-16 unit, so only ASCII text such as these paths and versions
// comes back unchanged.
std::string narrow(const std::u16string& text) {
  return std::string(text.begin(), text.end());
}

// Parent folders are made first because an ofstream does not create them; the temporary stream is
// flushed and closed at the end of the statement.
void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// An ELF header of a shared library for a machine other than the module's.
std::string otherMachineElf() {
  // 64 zero bytes hold a whole 64-bit ELF header; every field not set below stays zero.
  std::string header(64, '\0');
  header[0] = 0x7f;
  header[1] = 'E';
  header[2] = 'L';
  header[3] = 'F';
  // The class byte is the module's own, so the machine field is the only thing that differs from a
  // library the module could load.
  header[4] = static_cast<char>(platform::kElfClass);
  header[5] = 1;  // little-endian
  // The identification version byte, where 1 is the only version ELF defines.
  header[6] = 1;
  header[16] = 3;  // a shared object
  // Whichever of the two machine numbers is not the module's, so the header never matches this
  // build's machine.
  const uint16_t other = platform::kElfMachine == 183 ? 62 : 183;
  // The machine field is 16 bits at offset 18, written low byte first to agree with the
  // little-endian byte at offset 5.
  header[18] = static_cast<char>(other & 0xFF);
  header[19] = static_cast<char>(other >> 8);
  return header;
}

// A runtime folder at `home` whose library sits at `library` (relative), with a release file when
// `version` is not empty.
void makeRuntime(const fs::path& home, const std::string& library, Library kind, const std::string& version) {
  // `library` is relative to the home, so kModernLayout gives home/lib/server/libjvm.so.
  const fs::path file = home / library;
  fs::create_directories(file.parent_path());
  switch (kind) {
    case Library::real:
      // A link rather than a copy, so every runtime the tests find loads the build's real library.
      fs::create_symlink(XPLUG_TEST_JVM_LIBRARY, file);
      break;
    case Library::otherMachine:
      writeText(file, otherMachineElf());
      break;
    case Library::notALibrary:
      writeText(file, "this is no shared library\n");
      break;
  }
  // An empty version leaves out the release file, the case the release tests use for a runtime of
  // unknown version; the version line follows another key, so the reader must look past the first
  // line.
  if (!version.empty())
    writeText(home / "release", "IMPLEMENTOR=\"Test\"\nJAVA_VERSION=\"" + version + "\"\n");
}

// The two places under a runtime's home where discovery looks for the library; the Java 8 one
// depends on the platform's architecture folder.
const std::string kModernLayout = "lib/server/libjvm.so";
const std::string kJavaEightLayout =
    std::string("jre/lib/") + platform::kJavaArchFolder + "/server/libjvm.so";

// Each test gets its own folder, a fresh jvmSession, system folders inside that folder, no
// JAVA_HOME and a PATH naming only a missing folder, so no step can reach the machine's own Java.
class LinuxDiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT in SetUp ends the test before anything is written if the folder could not be made.
    root_ = testing::makeTestFolder("linux-discovery");
    ASSERT_FALSE(root_.empty());
    *jvmSession = JvmSession{};
    // The default-java path, the JVM folder and the etc folder all point inside the test folder;
    // the etc path is given with a trailing separator.
    setLinuxSystemFolders(
        {(root_ / "jvm" / "default-java").string(), (root_ / "jvm").string(), (root_ / "etc" / "").string()});
    ::unsetenv("JAVA_HOME");
    ::setenv("PATH", (root_ / "empty-bin").c_str(), 1);
  }
  // The real system folders are restored before the tree is removed, so later tests see them
  // again.
  void TearDown() override {
    restoreLinuxSystemFolders();
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Runs the discovery and returns what it logged.
  std::string discover() {
    ::testing::internal::CaptureStdout();
    // locateJavaRuntime writes its result into jvmSession; the flush makes sure buffered lines
    // reach the capture before it is read.
    locateJavaRuntime();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
  }

  // The test's own folder, removed with everything in it after each test.
  fs::path root_;
};

// One case of a runtime that is found: install builds runtimes and environment, the paths are
// relative, version is the expected short version, and source is the step's words in the log line.
struct FoundCase {
  const char* name;
  std::function<void(const fs::path& root)> install;
  const char* home;     // relative to the test's folder, as the log names it
  const char* library;  // relative to the runtime's home
  const char* libFolder;
  const char* version;
  const char* source;
};

// Without this overload gtest would print the case's bytes, std::function included; with it
// failures show the case's name.
void PrintTo(const FoundCase& c, std::ostream* out) {
  *out << c.name;
}

// Inherits the fixture's SetUp and TearDown, so each case starts with no runtime anywhere.
class LinuxRuntimeFoundTest : public LinuxDiscoveryTest, public ::testing::WithParamInterface<FoundCase> {};

TEST_P(LinuxRuntimeFoundTest, LoadsTheRuntimeOfItsStepAndLogsHowItWasFound) {
  // install runs after SetUp, so it can override the empty PATH and unset JAVA_HOME.
  const FoundCase& c = GetParam();
  c.install(root_);
  const std::string log = discover();
  const fs::path home = root_ / c.home;
  // A null jvmError marks success; the log is printed on failure to show which step went wrong.
  EXPECT_EQ(jvmSession->jvmError, nullptr) << log;
  EXPECT_NE(jvmSession->runtimeLibrary, nullptr) << log;
  // The runtime's entry point must have been looked up, although the VM is never created.
  EXPECT_NE(jvmSession->entryPoints.createJavaVM, nullptr);
  // The session keeps a short version: "17.0.15" becomes "17" and "1.8.0_392" becomes "1.8", as
  // the cases expect.
  EXPECT_EQ(narrow(jvmSession->runtimeVersion), c.version);
  // Compared through canonical paths because a step may reach the home through a link, as
  // jvm/default-java leads to java-99.
  EXPECT_EQ(fs::canonical(narrow(jvmSession->javaLibDir)), fs::canonical(home / c.libFolder));
  // The line names the library (through whichever of its folder's names the step found) and the step.
  const std::string prefix = "Found JVM library at ";
  // The library's path lies between the prefix and ": Java "; both must be present before the
  // substring is taken.
  const std::size_t at = log.find(prefix);
  ASSERT_NE(at, std::string::npos) << log;
  const std::size_t end = log.find(": Java ", at);
  ASSERT_NE(end, std::string::npos) << log;
  // The length is end minus the prefix's end, so the path holds no part of either marker.
  const fs::path library = log.substr(at + prefix.size(), end - at - prefix.size());
  EXPECT_EQ(library.filename(), "libjvm.so");
  // Folders are compared canonically, since the log may name jvm/default-java/lib/server while the
  // library lies under java-99.
  EXPECT_EQ(fs::canonical(library.parent_path()), fs::canonical((home / c.library).parent_path())) << log;
  // An empty source stands for the JVM folder step, whose words carry the folder's path, known
  // only at run time: "found through under <root>/jvm".
  const std::string source = *c.source != '\0' ? c.source : "under " + (root_ / "jvm").string();
  const std::string rest = ": Java " + std::string(c.version) + ", found through " + source + "\n";
  // Comparing from `end` checks the rest of the line exactly, the version, the step and the
  // closing newline included.
  EXPECT_EQ(log.compare(end, rest.size(), rest), 0) << log;
}

// A JAVA_HOME that is set wins over every other runtime on the machine.
void everyOtherStepToo(const fs::path& root) {
  makeRuntime(root / "jvm" / "java-99", kModernLayout, Library::real, "99.0.1");
  // The link default-java → java-99 lets the default-java step succeed whenever this helper runs.
  fs::create_directory_symlink(root / "jvm" / "java-99", root / "jvm" / "default-java");
}

// Each case's name becomes the test's name, so a failure names the step it tests.
INSTANTIATE_TEST_SUITE_P(
    EachStep, LinuxRuntimeFoundTest,
    ::testing::Values(
        FoundCase{"JavaHomeModernLayout",
                  [](const fs::path& root) {
                    // With every other runtime present, JAVA_HOME's home17 must still be the one
                    // found, with version "17".
                    everyOtherStepToo(root);
                    makeRuntime(root / "home17", kModernLayout, Library::real, "17.0.15");
                    ::setenv("JAVA_HOME", (root / "home17").c_str(), 1);
                  },
                  "home17", "lib/server/libjvm.so", "lib", "17", "JAVA_HOME"},
        FoundCase{"JavaHomeJavaEightLayout",
                  [](const fs::path& root) {
                    // A Java 8 home: the library is under jre/lib/<arch>/server, its lib folder is
                    // jre/lib and its short version "1.8".
                    makeRuntime(root / "jdk8", kJavaEightLayout, Library::real, "1.8.0_392");
                    ::setenv("JAVA_HOME", (root / "jdk8").c_str(), 1);
                  },
                  "jdk8", kJavaEightLayout.c_str(), "jre/lib", "1.8", "JAVA_HOME"},
        FoundCase{"EmptyJavaHomeIsUnset",
                  [](const fs::path& root) {
                    // An empty JAVA_HOME counts as unset, so discovery moves on to default-java
                    // and its version 99.
                    everyOtherStepToo(root);
                    ::setenv("JAVA_HOME", "", 1);
                  },
                  "jvm/default-java", "lib/server/libjvm.so", "lib", "99", "the system's default Java"},
        FoundCase{"DefaultJava", [](const fs::path& root) { everyOtherStepToo(root); }, "jvm/default-java",
                  "lib/server/libjvm.so", "lib", "99", "the system's default Java"},
        FoundCase{"JavaOnPathFollowedThroughItsLinks",
                  [](const fs::path& root) {
                    // No default-java link here, so the PATH step is the first that can succeed.
                    makeRuntime(root / "opt" / "jdk21", kModernLayout, Library::real, "21.0.2");
                    // The java command only has to exist; discovery follows the link to it and
                    // takes the home from its location.
                    writeText(root / "opt" / "jdk21" / "bin" / "java", "#!/bin/sh\n");
                    fs::create_directories(root / "bin");
                    // bin/java is a link into opt/jdk21/bin, so the home is found only by
                    // following the link, not from the bin folder on PATH.
                    fs::create_symlink(root / "opt" / "jdk21" / "bin" / "java", root / "bin" / "java");
                    // A runtime in the JVM folder as well, to show the PATH step comes before it.
                    makeRuntime(root / "jvm" / "java-99", kModernLayout, Library::real, "99");
                    ::setenv(
                        "PATH",
                        ("relative:" + (root / "empty").string() + ":" + (root / "bin").string()).c_str(), 1);
                  },
                  "opt/jdk21", "lib/server/libjvm.so", "lib", "21", "the java command on PATH"},
        FoundCase{"NewestUnderTheJvmFolderOfThisMachine",
                  [](const fs::path& root) {
                    // java-8 sorts after java-17 by name and java-21-other is newer but for
                    // another machine, so picking java-17 shows the choice is neither plain name
                    // order nor blind to the machine.
                    makeRuntime(root / "jvm" / "java-11", kModernLayout, Library::real, "11.0.22");
                    makeRuntime(root / "jvm" / "java-17", kModernLayout, Library::real, "17.0.15");
                    makeRuntime(root / "jvm" / "java-8", kJavaEightLayout, Library::real, "1.8.0_392");
                    makeRuntime(root / "jvm" / "java-21-other", kModernLayout, Library::otherMachine,
                                "21.0.2");
                    // A second name for java-17; the checks compare canonical paths, so either
                    // name passes.
                    fs::create_directory_symlink(root / "jvm" / "java-17", root / "jvm" / "java-1.17.0");
                  },
                  "jvm/java-17", "lib/server/libjvm.so", "lib", "17", ""}),
    [](const ::testing::TestParamInfo<FoundCase>& param) { return std::string(param.param.name); });

// Only the JVM folder step can succeed here, so the log also holds one line for each earlier step
// that failed.
TEST_F(LinuxDiscoveryTest, TheNewestRuntimeIsNamedWithItsFolderAndTheOtherMachinesAreSkippedWithALine) {
  makeRuntime(root_ / "jvm" / "java-17", kModernLayout, Library::real, "17.0.15");
  makeRuntime(root_ / "jvm" / "java-21-arm", kModernLayout, Library::otherMachine, "21.0.2");
  const std::string log = discover();
  EXPECT_EQ(jvmSession->jvmError, nullptr) << log;
  const std::string jvmFolder = (root_ / "jvm").string();
  // The source's empty form, "under <folder>", after "found through".
  EXPECT_NE(log.find("found through under " + jvmFolder + "\n"), std::string::npos) << log;
  // java-21-arm is newer but built for another machine, so it is skipped with a line.
  EXPECT_NE(log.find("is built for another machine"), std::string::npos) << log;
  EXPECT_NE(log.find("Java runtime discovery: JAVA_HOME is not set\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Java runtime discovery: there is no " + (root_ / "jvm" / "default-java").string()),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Java runtime discovery: no java command on PATH leads to a Java runtime\n"),
            std::string::npos)
      << log;
}

// One failing case: error is the number javaMissingMessage turns into the expected text, and
// logged a piece of the line that gives the reason.
struct FailureCase {
  const char* name;
  std::function<void(const fs::path& root)> install;
  int error;
  const char* logged;  // a piece of the line that says why
};

// Prints only the case's name, as for FoundCase.
void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

class LinuxRuntimeFailureTest : public LinuxDiscoveryTest,
                                public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LinuxRuntimeFailureTest, SetsItsErrorLogsWhyAndLoadsNothing) {
  const FailureCase& c = GetParam();
  c.install(root_);
  const std::string log = discover();
  // Each error number in the cases must have a message; a null here would end the test.
  const char* expected = javaMissingMessage(c.error);
  ASSERT_NE(expected, nullptr);
  // EXPECT_EQ on const char* compares pointers, so jvmError must be the very text
  // javaMissingMessage returned, not a copy.
  EXPECT_EQ(jvmSession->jvmError, expected) << log;
  // The message is logged as a whole line, ending with a newline.
  EXPECT_NE(log.find(std::string(expected) + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  // A failure keeps no entry point, so nothing can try to create a VM.
  EXPECT_EQ(jvmSession->entryPoints.createJavaVM, nullptr);
  // The text tells a Linux administrator how to get Java.
  EXPECT_NE(std::string(expected).find("apt install openjdk-17-jre-headless"), std::string::npos);
}

// Errors by cause: 2 when nothing usable is found, 3 when JAVA_HOME has no library, 4 when
// JAVA_HOME's library is for another machine, 8 when the library fails to load.
INSTANTIATE_TEST_SUITE_P(
    EachFailure, LinuxRuntimeFailureTest,
    ::testing::Values(
        FailureCase{"NoJavaAnywhere", [](const fs::path&) {}, 2, "no Java runtime for this machine under"},
        FailureCase{"OnlyRuntimesOfAnotherMachine",
                    [](const fs::path& root) {
                      // Only a runtime for another machine gives the same error as none at all,
                      // but logs the skip.
                      makeRuntime(root / "jvm" / "java-17-arm", kModernLayout, Library::otherMachine, "17");
                    },
                    2, "is built for another machine"},
        FailureCase{"JavaHomePointsAtNothing",
                    [](const fs::path& root) {
                      // JAVA_HOME names a missing folder while default-java would succeed: a set
                      // JAVA_HOME fails rather than falling back.
                      everyOtherStepToo(root);
                      ::setenv("JAVA_HOME", (root / "no-such-folder").c_str(), 1);
                    },
                    3, "(JAVA_HOME) holds no lib/server/libjvm.so nor jre/lib/"},
        FailureCase{"JavaHomeOfAnotherMachine",
                    [](const fs::path& root) {
                      // The same holds for a JAVA_HOME built for another machine: no later step is
                      // tried.
                      everyOtherStepToo(root);
                      makeRuntime(root / "arm-jdk", kModernLayout, Library::otherMachine, "17.0.15");
                      ::setenv("JAVA_HOME", (root / "arm-jdk").c_str(), 1);
                    },
                    4, "(JAVA_HOME) is built for another machine"},
        FailureCase{"LibraryThatDoesNotLoad",
                    [](const fs::path& root) {
                      // A text file fails to load; the logged line ends with ": " followed by the
                      // loader's reason.
                      makeRuntime(root / "broken", kModernLayout, Library::notALibrary, "17.0.15");
                      ::setenv("JAVA_HOME", (root / "broken").c_str(), 1);
                    },
                    8, "/broken/lib/server/libjvm.so does not load: "}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

// The options that only some runtimes accept follow the release file of the runtime found: native
// access from Java 22 on, where -Xdebug is deprecated; neither guessed for a runtime without one.
struct ReleaseCase {
  // A release case: layout points at one of the two layout strings; the flags are what
  // buildVmOptions and the discovery log must show.
  const char* name;
  const std::string* layout;
  const char* release;  // JAVA_VERSION of the release file; empty for none
  bool nativeAccess;
  bool xdebug;
  bool versionUnknown;
};

void PrintTo(const ReleaseCase& c, std::ostream* out) {
  *out << c.name;
}

class LinuxRuntimeReleaseTest : public LinuxDiscoveryTest,
                                public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(LinuxRuntimeReleaseTest, DecidesTheOptionsOnlySomeRuntimesAccept) {
  const ReleaseCase& c = GetParam();
  // An empty release leaves out the release file, so the version must come from the layout or stay
  // unknown.
  makeRuntime(root_ / "jdk", *c.layout, Library::real, c.release);
  ::setenv("JAVA_HOME", (root_ / "jdk").c_str(), 1);
  const std::string discovery = discover();
  ASSERT_EQ(jvmSession->jvmError, nullptr) << discovery;
  // Only a runtime of unknown version logs this line during discovery.
  EXPECT_EQ(discovery.find("Java of unknown version, found through JAVA_HOME") != std::string::npos,
            c.versionUnknown)
      << discovery;

  // The options are built from what discovery stored in the session, as a start-up would.
  VmOptionInputs inputs;
  inputs.javaLibDir = jvmSession->javaLibDir;
  inputs.runtimeVersion = jvmSession->runtimeVersion;
  // The debug marker asks for debugging options, so -Xdebug appears wherever the runtime's version
  // allows it.
  inputs.markers.debug = true;
  ::testing::internal::CaptureStdout();
  // buildVmOptions may log why it leaves an option out, so its output is captured separately from
  // discovery's.
  const std::optional<std::vector<VmOption>> options = buildVmOptions(inputs);
  std::fflush(stdout);
  const std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(options.has_value()) << log;
  // Counts options whose text matches exactly, so each option must appear once or not at all.
  const auto count = [&](const std::string& text) {
    return std::count_if(options->begin(), options->end(), [&](const VmOption& o) { return o.text == text; });
  };
  EXPECT_EQ(count(kNativeAccessOption), c.nativeAccess ? 1 : 0);
  EXPECT_EQ(count("-Xdebug"), c.xdebug ? 1 : 0);
  // The native access option comes last, so the others keep their numbers in the log.
  if (c.nativeAccess) {
    // Being last keeps the other options' positions in the log the same for every version.
    EXPECT_EQ(options->back().text, kNativeAccessOption);
  }
  // The warning appears only when the version is unknown, where native access is left out rather
  // than guessed.
  EXPECT_EQ(log.find("cannot be read; the VM gets no --enable-native-access=ALL-UNNAMED option") !=
                std::string::npos,
            c.versionUnknown)
      << log;
}

// A Java 8 layout without a release file still counts as known, with -Xdebug and no warning; the
// current layout without one is unknown, keeping -Xdebug but gaining no native access.
INSTANTIATE_TEST_SUITE_P(
    EachRelease, LinuxRuntimeReleaseTest,
    ::testing::Values(ReleaseCase{"Java8", &kJavaEightLayout, "1.8.0_392", false, true, false},
                      ReleaseCase{"Java8WithoutReleaseFile", &kJavaEightLayout, "", false, true, false},
                      ReleaseCase{"Java17", &kModernLayout, "17.0.21.1", false, true, false},
                      ReleaseCase{"Java21", &kModernLayout, "21.0.2", false, true, false},
                      ReleaseCase{"Java22", &kModernLayout, "22", true, false, false},
                      ReleaseCase{"Java25", &kModernLayout, "25.0.3", true, false, false},
                      ReleaseCase{"CurrentLayoutWithoutReleaseFile", &kModernLayout, "", false, true, true}),
    [](const ::testing::TestParamInfo<ReleaseCase>& param) { return std::string(param.param.name); });

TEST_F(LinuxDiscoveryTest, MarkersAreTheUsersOwnWhenTheyHaveAFolderElseTheMachines) {
  // Restores the real system folders, so vmMarkerFolder uses the machine's path under /etc.
  restoreLinuxSystemFolders();
  const std::string config = (root_ / "config").string();
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // The user's folder does not exist yet, so the machine's folder is chosen.
  EXPECT_EQ(vmMarkerFolder(), std::optional<std::string>("/etc/opt/Kvantrel/"));
  // Once the user's folder exists under XDG_CONFIG_HOME, it wins; both answers end with a
  // separator.
  fs::create_directories(root_ / "config" / "Kvantrel");
  EXPECT_EQ(vmMarkerFolder(), std::optional<std::string>(config + "/Kvantrel/"));
  // Without XDG_CONFIG_HOME, the configuration folder is ~/.config.
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", config.c_str(), 1);
  // HOME points at the config folder, so ~/.config stays inside the test folder.
  fs::create_directories(root_ / "config" / ".config" / "Kvantrel");
  EXPECT_EQ(vmMarkerFolder(), std::optional<std::string>(config + "/.config/Kvantrel/"));
}

}  // namespace
}  // namespace xplug
