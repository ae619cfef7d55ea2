// The VM's start options as createJvm builds and logs them, from the marker files, the host type and
// the runtime's version, with the checks of the memorysize marker and of the logging configuration's
// file. The runtime library is left unloaded, so creation stops after the options are logged (error 1)
// and no VM is created.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "jvm/jvm_session.h"
#include "jvm/vm_creation.h"
#include "jvm_test_env.h"
#include "log/plugin_log.h"
#include "simdesktop/registry.h"

namespace xplug {
namespace {

using testing::LogCapture;
using testing::TempFolder;

// Every VM leaves the host's signals alone.
const std::string kRs = "-Xrs";
// The logging configuration is read from the plug-in's temporary folder, shown here as "<TEMP>".
const std::string kLogging = "-Djava.util.logging.config.file=<TEMP>/logging.properties";
// Built from the javaLibDir that SetUp sets, "/opt/jre/lib".
const std::string kBoot =
    "-Xbootclasspath/a:/opt/jre/lib/deploy.jar:/opt/jre/lib/plugin.jar:/opt/jre/lib/javaws.jar";
// Current runtimes are told the platform's preferences store instead of searching for a provider.
const std::string kPrefs =
    "-Djava.util.prefs.PreferencesFactory=java.util.prefs.FileSystemPreferencesFactory";
// Expected only for 1.x runtimes (1.8 and 1.6.0_45), where kPrefs stands for later runtimes. The
// text ends with a separator.
const std::string kExtDirs =
    "-Djava.ext.dirs=/opt/jre/lib/ext:/opt/jre/lib:/opt/jre/lib/deploy:/usr/java/packages/lib/ext:";
// In the cases shown, this stays off when a profile marker exists or the runtime is 25.
const std::string kDebug = "-Xdebug";
// Java 22 and later are allowed to run the bridge's native code without a warning.
const std::string kNativeAccess = "--enable-native-access=ALL-UNNAMED";
// jdwp(4410) gives "...address=4410,server=y,suspend=n". 'y' is used when the debug marker asks
// the VM to wait.
std::string jdwp(int port, char suspend = 'n') {
  return "-Xrunjdwp:transport=dt_socket,address=" + std::to_string(port) + ",server=y,suspend=" + suspend;
}

// A file with the given content in the marker folder, or a folder of that name when folder is set.
struct Marker {
  std::string name;
  std::string content;
  bool folder = false;
};

// One marker set, runtime version and host type, with the exact option list createJvm must log.
struct OptionCase {
  const char* name;
  std::vector<Marker> markers;
  const char16_t* runtimeVersion;
  // When true the test sets headless and debug port 4412, which appear in place of the default
  // port 4410.
  bool serverHost;
  std::vector<std::string> options;
  // Lines that must appear in this order anywhere in the log; an empty list always matches.
  std::vector<std::string> alsoLogged;
};

// Test names and failure messages show the case by its name.
void PrintTo(const OptionCase& param, std::ostream* out) {
  *out << param.name;
}

// The "<index>: <text>" lines, in order, as the option texts.
std::vector<std::string> loggedOptions(const std::vector<std::string>& lines) {
  // Reads only lines starting with the next expected index, so "0: " must come first, then "1: ",
  // and so on. The first TEMP path found in an option is replaced with "<TEMP>".
  std::vector<std::string> options;
  for (const std::string& line : lines) {
    std::string prefix = std::to_string(options.size()) + ": ";
    if (line.rfind(prefix, 0) != 0) continue;
    std::string option = line.substr(prefix.size());
    const char* temp = std::getenv("TEMP");
    // An empty TEMP is skipped, because find("") would match at 0 and insert "<TEMP>" at the
    // front.
    size_t at = temp != nullptr && *temp != '\0' ? option.find(temp) : std::string::npos;
    if (at != std::string::npos) option.replace(at, std::strlen(temp), "<TEMP>");
    options.push_back(option);
  }
  return options;
}

// Prepares a desktop without running discovery, so no runtime library is loaded and createJvm
// fails right after logging the options.
class VmOptionsTest : public ::testing::TestWithParam<OptionCase> {
 protected:
  void SetUp() override {
    testing::prepareDesktop(temp_);
    testing::resetModuleState();
    // The folder kBoot and kExtDirs are built from; set directly because discovery does not run.
    jvmSession->javaLibDir = u"/opt/jre/lib";
  }

  // Places every marker before createJvm runs, since createJvm reads the markers itself.
  void placeMarkers(const std::vector<Marker>& markers) {
    for (const Marker& marker : markers) {
      std::string path = testing::markerFolder(temp_) + marker.name;
      if (marker.folder) {
        std::filesystem::create_directories(path);
      } else {
        testing::writeFile(path, marker.content);
      }
    }
  }

  TempFolder temp_;
};

TEST_P(VmOptionsTest, BuildsAndLogsTheOptionTable) {
  const OptionCase& c = GetParam();
  placeMarkers(c.markers);
  // Picks the version-dependent options: kExtDirs or kPrefs, and kNativeAccess.
  jvmSession->runtimeVersion = c.runtimeVersion;
  if (c.serverHost) {
    jvmSession->headless = true;
    jvmSession->debugPort = 4412;
  }
  LogCapture log;
  // Builds and logs the options, then fails on the missing JNI_CreateJavaVM entry point.
  createJvm();

  EXPECT_EQ(loggedOptions(log.lines()), c.options);
  EXPECT_TRUE(testing::containsInOrder(log.lines(), c.alsoLogged));
  // Without a runtime library nothing can be created.
  EXPECT_TRUE(testing::containsInOrder(log.lines(), {"*** SEVERE: Could not locate JNI_CreateJavaVM routine",
                                                     "Error while creating JVM: -1"}));
  // Creation fails with error 1 and leaves no VM.
  EXPECT_EQ(jvmSession->jvmError, javaMissingMessage(1));
  EXPECT_EQ(jvmSession->vm, nullptr);
}

// Every case ends with kRs, kLogging, the three hooks and kBoot, followed by kExtDirs for 1.x or
// kPrefs otherwise, and kNativeAccess for 22 and later. Markers add options at the front in the
// order debug, jdwp, headless, heap. A profile marker sets the debug options aside even though the
// debugger is still logged.
INSTANTIATE_TEST_SUITE_P(
    Markers, VmOptionsTest,
    ::testing::Values(
        OptionCase{"NoMarkers",
                   {},
                   u"1.8",
                   false,
                   {kRs, kLogging, "vfprintf", "exit", "abort", kBoot, kExtDirs},
                   {}},
        // Java 9 and later refuse the extension folder option.
        OptionCase{"NoMarkersCurrentJava",
                   {},
                   u"17",
                   false,
                   {kRs, kLogging, "vfprintf", "exit", "abort", kBoot, kPrefs},
                   {}},
        // The registry's version text of a current runtime may carry its update number.
        OptionCase{"Java21KeepsItsOptions",
                   {},
                   u"21.0.2",
                   false,
                   {kRs, kLogging, "vfprintf", "exit", "abort", kBoot, kPrefs},
                   {}},
        OptionCase{"Java22AllowsNativeAccess",
                   {},
                   u"22",
                   false,
                   {kRs, kLogging, "vfprintf", "exit", "abort", kBoot, kPrefs, kNativeAccess},
                   {}},
        OptionCase{"Java25AllowsNativeAccess",
                   {},
                   u"25.0.3",
                   false,
                   {kRs, kLogging, "vfprintf", "exit", "abort", kBoot, kPrefs, kNativeAccess},
                   {}},
        // A runtime that would warn about the deprecated -Xdebug gets the debugger agent alone.
        OptionCase{"DebugJava25",
                   {{"debug", ""}},
                   u"25",
                   false,
                   {jdwp(4410), kRs, kLogging, "vfprintf", "exit", "abort", kBoot, kPrefs, kNativeAccess},
                   {"Enabling debugger", "Enabling Java debugger on port 4410"}},
        OptionCase{"DebugJava21",
                   {{"debug", ""}},
                   u"21",
                   false,
                   {kDebug, jdwp(4410), kRs, kLogging, "vfprintf", "exit", "abort", kBoot, kPrefs},
                   {"Enabling debugger"}},
        // An unreadable version gets none of the options only some runtimes accept, and the log says
        // what that means.
        OptionCase{"UnknownVersion",
                   {},
                   u"Temurin",
                   false,
                   {kRs, kLogging, "vfprintf", "exit", "abort", kBoot, kPrefs},
                   {"The Java runtime's version \"Temurin\" cannot be read; the VM gets no " + kNativeAccess +
                    " option, so Java 22 and later warn on the console that the plug-in loads native code"}},
        OptionCase{"Debug",
                   {{"debug", ""}},
                   u"1.8",
                   false,
                   {kDebug, jdwp(4410), kRs, kLogging, "vfprintf", "exit", "abort", kBoot, kExtDirs},
                   {"Enabling debugger", "Enabling Java debugger on port 4410"}},
        // A debug marker file may choose the port and make the VM wait for the debugger.
        OptionCase{"DebugMarkerSetsPortAndSuspend",
                   {{"debug", "# attach from the IDE\r\nport = 5005\r\n\r\nsuspend=y\r\n"}},
                   u"17",
                   true,
                   {kDebug, jdwp(5005, 'y'), "-Djava.awt.headless=true", kRs, kLogging, "vfprintf", "exit",
                    "abort", kBoot, kPrefs},
                   {"Enabling debugger", "Enabling Java debugger on port 5005",
                    "The Java VM waits for a debugger to attach on port 5005 before the plug-in starts"}},
        OptionCase{"DebugMarkerLinesThatDoNotParseAreIgnored",
                   {{"debug", "port=70000\nsuspend=yes\nverbose\nport=4500"}},
                   u"17",
                   false,
                   {kDebug, jdwp(4500), kRs, kLogging, "vfprintf", "exit", "abort", kBoot, kPrefs},
                   {"Enabling debugger", "Enabling Java debugger on port 4500"}},
        OptionCase{"DebugMarkerIsAFolder",
                   {{"debug", "", true}},
                   u"17",
                   false,
                   {kDebug, jdwp(4410), kRs, kLogging, "vfprintf", "exit", "abort", kBoot, kPrefs},
                   {"Enabling debugger"}},
        OptionCase{"Profile",
                   {{"profile", ""}},
                   u"1.8",
                   false,
                   {"-agentlib:yjpagent", kRs, kLogging, "vfprintf", "exit", "abort", kBoot, kExtDirs},
                   {"Enabling profiler"}},
        OptionCase{"DebugAndProfile",
                   {{"debug", ""}, {"profile", ""}},
                   u"1.8",
                   false,
                   {"-agentlib:yjpagent", kRs, kLogging, "vfprintf", "exit", "abort", kBoot, kExtDirs},
                   {"Enabling debugger", "Enabling profiler"}},
        OptionCase{"HeadlessMarker",
                   {{"headless", ""}},
                   u"1.8",
                   false,
                   {"-Djava.awt.headless=true", kRs, kLogging, "vfprintf", "exit", "abort", kBoot, kExtDirs},
                   {"Forcing headless mode", "Enabling headless mode"}},
        OptionCase{"MemorySize",
                   {{"memorysize", "512"}},
                   u"1.8",
                   false,
                   {"-Xmx512m", kRs, kLogging, "vfprintf", "exit", "abort", kBoot, kExtDirs},
                   {"Found custom memory file, -Xmx512m"}},
        // The VM refuses a heap size with a line break in it; the line break is not part of the size.
        OptionCase{"MemorySizeWithLineBreak",
                   {{"memorysize", "512\n"}},
                   u"1.8",
                   false,
                   {"-Xmx512m", kRs, kLogging, "vfprintf", "exit", "abort", kBoot, kExtDirs},
                   {"Found custom memory file, -Xmx512m"}},
        OptionCase{"MemorySizeWithWindowsLineBreakAndMoreLines",
                   {{"memorysize", "1024\r\n2048\r\n"}},
                   u"17",
                   false,
                   {"-Xmx1024m", kRs, kLogging, "vfprintf", "exit", "abort", kBoot, kPrefs},
                   {}},
        OptionCase{"EmptyMemorySize",
                   {{"memorysize", ""}},
                   u"1.8",
                   false,
                   {kRs, kLogging, "vfprintf", "exit", "abort", kBoot, kExtDirs},
                   {}},
        OptionCase{"MemorySizeTooLong",
                   {{"memorysize", std::string(27, '1')}},
                   u"17",
                   false,
                   {kRs, kLogging, "vfprintf", "exit", "abort", kBoot, kPrefs},
                   {}},
        OptionCase{"ServerHostWithDebug",
                   {{"debug", ""}},
                   u"1.8",
                   true,
                   {kDebug, jdwp(4412), "-Djava.awt.headless=true", kRs, kLogging, "vfprintf", "exit",
                    "abort", kBoot, kExtDirs},
                   {"Enabling debugger", "Enabling Java debugger on port 4412", "Enabling headless mode"}},
        OptionCase{"Everything",
                   {{"debug", ""}, {"headless", ""}, {"memorysize", "64"}},
                   u"1.6.0_45",
                   false,
                   {kDebug, jdwp(4410), "-Djava.awt.headless=true", "-Xmx64m", kRs, kLogging, "vfprintf",
                    "exit", "abort", kBoot, kExtDirs},
                   {}}),
    [](const ::testing::TestParamInfo<OptionCase>& param) { return std::string(param.param.name); });

// Reuses the desktop setup for single tests that place markers themselves.
class VmMarkerTest : public VmOptionsTest {};

// port=70000 is above 65535, suspend takes only y or n, and "verbose" is no setting at all, so
// each line is logged and ignored.
TEST_F(VmMarkerTest, DebugMarkerLinesThatDoNotParseAreLoggedWithTheFile) {
  placeMarkers({{"debug", "port=70000\nsuspend=yes\nverbose\n"}});
  LogCapture log;
  // Reads the markers directly, without building options.
  const VmMarkers markers = readVmMarkers(testing::markerFolder(temp_));
  EXPECT_TRUE(markers.debug);
  // Without a valid port line no port is set. The option cases show 4410 used in that case.
  EXPECT_FALSE(markers.debugPort.has_value());
  EXPECT_FALSE(markers.debugSuspend);
  const std::string tail = " of the debug marker " + testing::markerFolder(temp_) +
                           "debug: it takes port=NUMBER (1 to 65535) and suspend=y or suspend=n";
  EXPECT_TRUE(testing::containsInOrder(
      log.lines(), {"Enabling debugger", "Ignoring the line \"port=70000\"" + tail,
                    "Ignoring the line \"suspend=yes\"" + tail, "Ignoring the line \"verbose\"" + tail}));
}

// Once the headless marker has been seen, the session keeps headless set, so a later createJvm
// without the marker still passes the headless option.
TEST_F(VmMarkerTest, HeadlessMarkerStaysInForceForLaterCreations) {
  placeMarkers({{"headless", ""}});
  jvmSession->runtimeVersion = u"17";
  {
    LogCapture log;
    createJvm();
  }
  EXPECT_TRUE(jvmSession->headless);
  std::filesystem::remove(testing::markerFolder(temp_) + "headless");
  LogCapture log;
  createJvm();
  EXPECT_EQ(loggedOptions(log.lines()),
            (std::vector<std::string>{"-Djava.awt.headless=true", kRs, kLogging, "vfprintf", "exit", "abort",
                                      kBoot, kPrefs}));
}

// Deletes the shared data folder's registry value. Even though the marker files exist, neither
// debug nor heap options appear.
TEST_F(VmMarkerTest, WithoutTheSharedFolderNoMarkerIsRead) {
  placeMarkers({{"debug", ""}, {"memorysize", "512"}});
  simdesktop::deleteRegistryValue(simdesktop::RegistryRoot::localMachine,
                                  u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                                  u"Common AppData");
  jvmSession->runtimeVersion = u"17";
  LogCapture log;
  createJvm();
  EXPECT_EQ(loggedOptions(log.lines()),
            (std::vector<std::string>{kRs, kLogging, "vfprintf", "exit", "abort", kBoot, kPrefs}));
  // Every registry handle opened while looking for the folder is closed again, even though the
  // lookup failed.
  EXPECT_EQ(simdesktop::openRegistryHandleCount(), 0u);
}

// When the preferences factory is already given from outside, kPrefs is left out and kBoot becomes
// the last option for runtime 17.
TEST(VmOptionList, APreferencesFactoryOfJavaToolOptionsIsLeftInForce) {
  VmOptionInputs inputs;
  inputs.javaLibDir = u"/opt/jre/lib";
  inputs.runtimeVersion = u"17";
  inputs.preferencesFactoryGiven = true;
  // Builds the list from plain inputs, without a session or log.
  std::optional<std::vector<VmOption>> options = buildVmOptions(inputs);
  ASSERT_TRUE(options.has_value());
  EXPECT_EQ(options->back().text, kBoot);
}

TEST(VmOptionList, PassesTheLogsHooksWithTheirOptions) {
  VmOptionInputs inputs;
  inputs.javaLibDir = u"/opt/jre/lib";
  inputs.runtimeVersion = u"17";
  std::optional<std::vector<VmOption>> options = buildVmOptions(inputs);
  ASSERT_TRUE(options.has_value());
  // Each hook option must carry its function's address in extraInfo, and every other option must
  // carry null.
  const std::pair<std::string, void*> hooks[] = {
      {"vfprintf", reinterpret_cast<void*>(&vmMessageHook)},
      {"exit", reinterpret_cast<void*>(&vmExitHook)},
      {"abort", reinterpret_cast<void*>(&vmAbortHook)},
  };
  std::size_t found = 0;
  for (const VmOption& option : *options) {
    void* expected = nullptr;
    for (const auto& [name, hook] : hooks) {
      if (option.text == name) {
        expected = hook;
        ++found;
      }
    }
    EXPECT_EQ(option.extraInfo, expected) << option.text;
  }
  // Exactly three option texts must match a hook name.
  EXPECT_EQ(found, 3u);
}

// The memorysize marker's line against the machine: a heap the VM cannot reserve ends the whole process
// inside its creation, and a line that holds no number fails the creation, so neither reaches the VM.
TEST(VmMemorySize, OnlyANumberTheMachineCanGiveBecomesTheHeap) {
  // Physical memory is given in bytes and address space in megabytes. 8 * kGiB is 8192 MB, so
  // "8192" passes and "8193" is rejected.
  constexpr uint64_t kGiB = 1024ull * 1024 * 1024;
  // physical may be unknown, and then only the address space limits the heap. The "3000" case with
  // 16 GiB shows the address space is checked even when memory is plenty.
  struct Case {
    const char* line;
    std::optional<uint64_t> physical;
    uint64_t addressSpace;
    // The text that becomes the heap size, with blanks and leading zeros removed (" 0512\t" gives
    // "512"), or empty when the line is rejected.
    const char* megabytes;
    const char* logged;
  };
  const Case cases[] = {
      {"512", 8 * kGiB, 134217728, "512", nullptr},
      {" 0512\t", 8 * kGiB, 134217728, "512", nullptr},
      {"8192", 8 * kGiB, 134217728, "8192", nullptr},
      {"8193", 8 * kGiB, 134217728, "",
       "\"8193\" megabytes are more than the 8192 MB of memory this machine has"},
      {"1500", std::nullopt, 2048, "1500", nullptr},
      {"3000", std::nullopt, 2048, "", "\"3000\" megabytes are more than the 2048 MB a "},
      {"3000", 16 * kGiB, 2048, "", "\"3000\" megabytes are more than the 2048 MB a "},
      {"99999999999999999999999999", std::nullopt, 134217728, "", "megabytes are more than the 134217728 MB"},
      {"0", 8 * kGiB, 134217728, "", "\"0\" is not a number of megabytes above 0"},
      {"abc", 8 * kGiB, 134217728, "", "\"abc\" is not a number of megabytes above 0"},
      {"2g", 8 * kGiB, 134217728, "", "\"2g\" is not a number of megabytes above 0"},
      {"-1", 8 * kGiB, 134217728, "", "\"-1\" is not a number of megabytes above 0"},
      {"5 12", 8 * kGiB, 134217728, "", "\"5 12\" is not a number of megabytes above 0"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(checkedMemorySize("/m/memorysize", c.line, c.physical, c.addressSpace), c.megabytes) << c.line;
    const std::vector<std::string>& lines = log.lines();
    if (c.logged == nullptr) {
      EXPECT_TRUE(lines.empty()) << c.line;
    } else {
      // A rejection logs exactly one line with the file's path, the reason and the fallback to the
      // default heap. An accepted line logs nothing.
      ASSERT_EQ(lines.size(), 1u) << c.line;
      EXPECT_EQ(lines[0].rfind("Ignoring the custom memory file /m/memorysize: ", 0), 0u) << lines[0];
      EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find("; the VM starts with its default heap"), std::string::npos) << lines[0];
    }
  }
}

// Passes the temporary folder straight to prepareLoggingConfig, with no simulated desktop.
class LoggingConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::resetModuleState(); }
  // The file prepareLoggingConfig makes or checks in that folder.
  std::string path() const { return temp_ / "logging.properties"; }
  TempFolder temp_;
};

std::string contentOf(const std::string& path) {
  return testing::readFile(path);
}

// The configuration the module makes is private and holds no setting; a user's own is kept as written.
TEST_F(LoggingConfigTest, MadeWhenMissingAndKeptWhenTheUsersOwn) {
  LogCapture log;
  // A missing file is made and its path returned. It must be a regular file with no permission
  // bits for group or others.
  ASSERT_EQ(prepareLoggingConfig(temp_.path()), path());
  struct stat status {};
  ASSERT_EQ(::lstat(path().c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 077, 0u);
  const std::string made = contentOf(path());
  // The test requires each line of the made file to start with '#'.
  for (std::size_t at = 0; at < made.size(); at = made.find('\n', at) + 1) EXPECT_EQ(made[at], '#') << made;

  // A file of the user's own that others can read but not write is kept unchanged, and nothing is
  // logged.
  testing::writeFile(path(), "handlers=java.util.logging.ConsoleHandler\n");
  ::chmod(path().c_str(), 0644);
  EXPECT_EQ(prepareLoggingConfig(temp_.path()), path());
  EXPECT_EQ(contentOf(path()), "handlers=java.util.logging.ConsoleHandler\n");
  EXPECT_TRUE(log.lines().empty());
}

// A file that group and others can write is rewritten with the module's own content, and its mode
// loses every group and other bit.
TEST_F(LoggingConfigTest, OneOthersMayChangeIsReplacedByTheModulesOwn) {
  testing::writeFile(path(), "handlers=java.util.logging.FileHandler\n");
  ::chmod(path().c_str(), 0666);
  LogCapture log;
  ASSERT_EQ(prepareLoggingConfig(temp_.path()), path());
  EXPECT_EQ(contentOf(path()).find("FileHandler"), std::string::npos);
  struct stat status {};
  ASSERT_EQ(::lstat(path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 077, 0u);
  EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());
}

// What another user can leave in a shared folder: a link to a file of their choosing, a second name of a
// file, a folder. None is read or written through, and the VM is told of none.
TEST_F(LoggingConfigTest, WhatIsNotTheUsersOwnFileIsLeftAloneAndNotRead) {
  const std::string planted = temp_ / "planted.properties";
  struct Case {
    const char* name;
    void (*place)(const std::string& at, const std::string& planted);
  };
  // A symbolic link, a hard link to the planted file, and a folder, each placed where the
  // configuration belongs.
  const Case cases[] = {
      {"link",
       [](const std::string& at, const std::string& target) { std::filesystem::create_symlink(target, at); }},
      {"second name", [](const std::string& at,
                         const std::string& target) { std::filesystem::create_hard_link(target, at); }},
      {"folder", [](const std::string& at, const std::string&) { std::filesystem::create_directory(at); }},
  };
  for (const Case& c : cases) {
    // Rewritten each pass because the previous pass deleted it.
    testing::writeFile(planted, "handlers=java.util.logging.FileHandler\n");
    ::chmod(planted.c_str(), 0600);
    c.place(path(), planted);
    LogCapture log;
    // No path is returned, so the VM gets no logging option.
    EXPECT_EQ(prepareLoggingConfig(temp_.path()), std::nullopt) << c.name;
    EXPECT_TRUE(testing::containsInOrder(
        log.lines(), {"The Java logging configuration " + path() +
                      " is not this user's own file; the VM starts without it. Delete it, or set TEMP to a "
                      "folder of your own"}))
        << c.name;
    // The planted file must be unchanged, which shows nothing was written through the link.
    EXPECT_EQ(contentOf(planted), "handlers=java.util.logging.FileHandler\n") << c.name;
    // Cleans up so the next case can place its own kind of entry.
    std::filesystem::remove(path());
    std::filesystem::remove(planted);
  }
}

TEST_F(LoggingConfigTest, AFolderThatCannotBeWrittenGetsNoConfiguration) {
  LogCapture log;
  // A folder that does not exist cannot hold the file, so no path is returned and the reason is
  // logged.
  EXPECT_EQ(prepareLoggingConfig(temp_ / "missing"), std::nullopt);
  EXPECT_TRUE(testing::containsInOrder(log.lines(),
                                       {"The Java logging configuration " + (temp_ / "missing") +
                                        "/logging.properties cannot be written; the VM starts without it"}));
}

TEST_F(VmMarkerTest, APlantedLoggingConfigurationIsNotPassedToTheVm) {
  const std::string planted = temp_ / "planted.properties";
  testing::writeFile(planted, "handlers=java.util.logging.FileHandler\n");
  // Plants the link in the TEMP folder that prepareDesktop set, where createJvm looks.
  std::filesystem::create_symlink(planted, std::string(std::getenv("TEMP")) + "/logging.properties");
  jvmSession->runtimeVersion = u"17";
  LogCapture log;
  createJvm();
  // The logging option is the only one missing from the usual list for runtime 17.
  EXPECT_EQ(loggedOptions(log.lines()),
            (std::vector<std::string>{kRs, "vfprintf", "exit", "abort", kBoot, kPrefs}));
}

TEST_F(VmMarkerTest, AMemorySizeThatIsNoNumberNeverReachesTheVm) {
  // A heap line that is not a number adds no -Xmx option, and the reason is logged with the
  // marker's full path.
  placeMarkers({{"memorysize", "lots\n"}});
  jvmSession->runtimeVersion = u"17";
  LogCapture log;
  createJvm();
  EXPECT_EQ(loggedOptions(log.lines()),
            (std::vector<std::string>{kRs, kLogging, "vfprintf", "exit", "abort", kBoot, kPrefs}));
  EXPECT_TRUE(testing::containsInOrder(
      log.lines(), {"Ignoring the custom memory file " + testing::markerFolder(temp_) +
                    "memorysize: \"lots\" is not a number of megabytes above 0; the VM starts with its "
                    "default heap"}));
}

}  // namespace
}  // namespace xplug
