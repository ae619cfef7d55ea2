// The Java VM scenarios, each in a process of its own: start-up through a packed module and the host
// driver, the running VM and bridge reused after shutdown, idle on a thread that was not attached, a
// jar without the bridge classes, a plug-in whose start-up throws, the host's signal handlers kept, and
// a bridge that ends the process through reflection. Every run is checked for JNI warnings, since the
// VM runs with -Xcheck:jni.
#include <gtest/gtest.h>
#include <jni.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fmsim/desktop_setup.h"
#include "fmsim/host_driver.h"
#include "fmx/fmx_extern.h"
#include "simdesktop/user_interface.h"
#include "testsupport/read_file.h"
#include "testsupport/test_runtime.h"
#include "testsupport/vm_machine_test.h"

namespace {

namespace fs = std::filesystem;

using xplug::testing::createdJavaVm;
using xplug::testing::currentJavaThread;
using xplug::testing::javaThreadAlive;
using xplug::testing::readFile;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++count;
  return count;
}

// The VM the module created in this process.
JavaVM* createdVm() {
  return createdJavaVm(xplug::testing::testJavaHome());
}

jint environmentStatus(JavaVM* vm) {
  void* env = nullptr;
  return vm->GetEnv(&env, JNI_VERSION_1_4);
}

// The class of the preferences root the plug-in's VM makes, or why there is none.
std::string preferencesRootClass(JavaVM* vm) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK) return "no environment";
  jclass preferences = env->FindClass("java/util/prefs/Preferences");
  jmethodID userRoot =
      preferences ? env->GetStaticMethodID(preferences, "userRoot", "()Ljava/util/prefs/Preferences;")
                  : nullptr;
  jobject root = userRoot ? env->CallStaticObjectMethod(preferences, userRoot) : nullptr;
  if (env->ExceptionCheck() || root == nullptr) {
    env->ExceptionDescribe();
    return "no preferences root";
  }
  jclass rootClass = env->GetObjectClass(root);
  jclass classClass = env->FindClass("java/lang/Class");
  jmethodID getName = env->GetMethodID(classClass, "getName", "()Ljava/lang/String;");
  auto name = static_cast<jstring>(env->CallObjectMethod(rootClass, getName));
  const char* chars = env->GetStringUTFChars(name, nullptr);
  std::string text = chars != nullptr ? chars : "";
  if (chars != nullptr) env->ReleaseStringUTFChars(name, chars);
  return text;
}

class VmScenarioTest : public xplug::testing::VmMachineTest {
 protected:
  // The JNI checks come from the test's environment, and the console is checked for the VM's own
  // reports of a misuse.
  VmScenarioTest()
      : VmMachineTest({.folderStem = "jvm-vm-",
                       .requireJniChecks = false,
                       .consoleFailures = {"WARNING in native method", "exceeds capacity",
                                           "FATAL ERROR in native method"},
                       .printConsoleOnFailure = false,
                       // The VM keeps running in this process; its files are left for the process's end.
                       .removeFolder = false}) {}

  void SetUp() override {
    VmMachineTest::SetUp();
    if (HasFatalFailure()) return;
    simdesktop::clearMessageBoxes();
    ::setenv("XPLUG_PROBE_OUT", probeFile().c_str(), 1);
    ::unsetenv("XPLUG_PROBE_MODE");
  }

  void load(const char* module) {
    std::string error;
    ASSERT_TRUE(driver_.load(module, error)) << error;
    // FileMaker asks for the plug-in's name before it starts the plug-in.
    driver_.getString(kFmxStringName);
  }

  std::string probeFile() const { return (temp_ / "probe.txt").string(); }
  std::vector<std::string> probeLines() const { return linesOf(readFile(probeFile())); }
  std::string logOf(const std::string& fileName) const {
    return readFile(temp_ / "Documents" / "KvtPlugin Logs" / fileName);
  }
};

TEST_F(VmScenarioTest, StartUpCreatesTheVmAndReturnsThePluginsAnswer) {
  load(XPLUG_TEST_PROBE_MODULE);
  ::setenv("XPLUG_PROBE_MODE", "answer=7", 1);
  EXPECT_EQ(driver_.startup(kFmxAppPro), 7);
  finishCapture();

  std::string log = logOf("JVM Probe_FMPro.log");
  std::vector<std::string> lines = linesOf(log);
  ASSERT_FALSE(lines.empty()) << stdout_;
  EXPECT_NE(lines[0].find(")  *** INIT for JVM Probe_FMPro at "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(", headless mode 0"), std::string::npos) << lines[0];
  for (const std::string& expected :
       {std::string(") Found JVM dll at ") + xplug::testing::testJavaHome() + "/lib/server/libjvm.so\n",
        std::string(") No existing JVM found; creating one.\n"), std::string(") 0: -Xrs\n"),
        std::string(") 1: -Djava.util.logging.config.file=") + std::getenv("TEMP") + "/logging.properties\n",
        std::string(") 2: vfprintf\n"), std::string(") 3: exit\n"), std::string(") 4: abort\n"),
        std::string(") 5: -Xbootclasspath/a:"),
        std::string(") JVM started successfully - jvm references is ")}) {
    EXPECT_EQ(countOf(log, expected), 1u) << expected << " in\n" << log;
  }
  // A current runtime refuses the extension folder option and is told its preferences store instead,
  // the last option.
  EXPECT_EQ(countOf(log, "-Djava.ext.dirs"), 0u) << log;
  EXPECT_EQ(
      countOf(log,
              ") 6: -Djava.util.prefs.PreferencesFactory=java.util.prefs.FileSystemPreferencesFactory\n"),
      1u)
      << log;
  // A runtime that guards native access allows it to the bridge, after all the other options.
  const std::optional<int> release = xplug::testing::runtimeRelease(xplug::testing::testJavaHome());
  ASSERT_TRUE(release.has_value()) << xplug::testing::testJavaHome();
  EXPECT_EQ(countOf(log, ") 7: --enable-native-access=ALL-UNNAMED\n"), *release >= 22 ? 1u : 0u) << log;
  EXPECT_EQ(countOf(log, ") 8: "), 0u) << log;
  EXPECT_EQ(countOf(log, "-XX:"), 0u) << log;
  EXPECT_EQ(probeLines().size(), 2u);
  EXPECT_TRUE(simdesktop::recordedMessageBoxes().empty());
  JavaVM* vm = createdVm();
  ASSERT_NE(vm, nullptr);
  // Start-up leaves FileMaker's thread attached.
  EXPECT_EQ(environmentStatus(vm), JNI_OK);
  // The store the VM was told is the one it would have found.
  EXPECT_EQ(preferencesRootClass(vm), "java.util.prefs.FileSystemPreferences");
}

TEST_F(VmScenarioTest, JarInAFolderWithUrlCharactersIsLoaded) {
  // Characters a URL reads as something else, and one that is not ASCII.
  fs::path temp = temp_ / "Temp #1 100% a?b \xC3\xBC";
  fs::create_directories(temp);
  ::setenv("TEMP", temp.c_str(), 1);
  load(XPLUG_TEST_PROBE_MODULE);
  EXPECT_EQ(driver_.startup(kFmxAppPro), 0);
  finishCapture();
  EXPECT_TRUE(fs::exists(temp / "JvmProbe.jar"));
  EXPECT_EQ(probeLines().size(), 2u) << logOf("JVM Probe_FMPro.log");
}

TEST_F(VmScenarioTest, ExamplePluginStartsEndToEnd) {
  load(XPLUG_TEST_EXAMPLE_MODULE);
  EXPECT_EQ(driver_.startup(kFmxAppPro), 0);
  finishCapture();
  std::string log = logOf("XPlug Example_FMPro.log");
  EXPECT_EQ(countOf(log, "JVM started successfully"), 1u) << log;
  // The bridge logs every failure of the plug-in with its stack trace.
  EXPECT_EQ(countOf(log, "(Java "), 0u) << log;
}

// Java 22 and later warn on the console whenever code that was not allowed native access loads a
// library, as the bridge does to bind the module's natives; the plug-in starts on them without a warning
// on the console or in its log.
TEST_F(VmScenarioTest, StartUpOnARuntimeThatGuardsNativeAccessWarnsOfNothing) {
  const std::optional<std::string> home = xplug::testing::runtimeOfRelease(22);
  if (!home) {
    GTEST_SKIP()
        << "no Java 22 or later for this machine: neither XPLUG_TEST_RUNTIME nor the system's JVM "
           "folder (/usr/lib/jvm, or XPLUG_JVM_FOLDER) has one, so the start-up on such a runtime is "
           "not tried";
  }
  std::string error;
  ASSERT_TRUE(fmsim::registerJavaRuntime(*home, error)) << error;
  load(XPLUG_TEST_EXAMPLE_MODULE);
  EXPECT_EQ(driver_.startup(kFmxAppPro), 0);
  finishCapture();
  const std::string log = logOf("XPlug Example_FMPro.log");
  EXPECT_EQ(countOf(log, *home + "/lib/server/libjvm.so"), 1u) << log;
  EXPECT_EQ(countOf(log, ": --enable-native-access=ALL-UNNAMED\n"), 1u) << log;
  EXPECT_EQ(countOf(log, "JVM started successfully"), 1u) << log;
  // The bridge bound the natives: a failure to would be logged with its stack trace.
  EXPECT_EQ(countOf(log, "(Java "), 0u) << log;
  for (const std::string& text : {stdout_, stderr_, log}) {
    EXPECT_EQ(xplug::testing::runtimeWarnings(text), std::vector<std::string>()) << text;
  }
}

TEST_F(VmScenarioTest, SecondStartUpAfterShutdownReusesTheVmAndTheBridge) {
  load(XPLUG_TEST_PROBE_MODULE);
  EXPECT_EQ(driver_.startup(kFmxAppPro), 0);
  driver_.shutdown();
  EXPECT_EQ(driver_.startup(kFmxAppPro), 0);
  finishCapture();

  std::vector<std::string> probe = probeLines();
  ASSERT_EQ(probe.size(), 4u) << readFile(probeFile());
  std::string identity = probe[0].substr(std::string("constructed ").size());
  EXPECT_EQ(probe, (std::vector<std::string>{"constructed " + identity, "init " + identity,
                                             "shutdown " + identity, "init " + identity}));
  // The log file starts afresh at the second start-up, which finds the running VM.
  std::string log = logOf("JVM Probe_FMPro.log");
  EXPECT_EQ(countOf(log, "  *** INIT for JVM Probe_FMPro"), 1u) << log;
  EXPECT_EQ(countOf(log, "No existing JVM found"), 0u) << log;
  EXPECT_EQ(countOf(stdout_, "No existing JVM found; creating one."), 1u) << stdout_;
  EXPECT_EQ(countOf(stdout_, "*** SHUTDOWN JVM Probe_FMPro ***"), 1u) << stdout_;
}

TEST_F(VmScenarioTest, IdleOnAnUnattachedThreadKeepsItAttachedUntilItEnds) {
  load(XPLUG_TEST_PROBE_MODULE);
  ASSERT_EQ(driver_.startup(kFmxAppPro), 0);
  JavaVM* vm = createdVm();
  ASSERT_NE(vm, nullptr);

  jint before = JNI_OK;
  jint after = JNI_EDETACHED;
  jobject javaThread = nullptr;
  std::thread other([&] {
    before = environmentStatus(vm);
    driver_.idle(3);
    after = environmentStatus(vm);
    javaThread = currentJavaThread(vm);
  });
  other.join();
  EXPECT_EQ(before, JNI_EDETACHED);
  EXPECT_EQ(after, JNI_OK);
  ASSERT_NE(javaThread, nullptr);
  EXPECT_FALSE(javaThreadAlive(vm, javaThread));

  // FileMaker's own thread was attached before, and stays so.
  driver_.idle(4);
  EXPECT_EQ(environmentStatus(vm), JNI_OK);
  std::vector<std::string> probe = probeLines();
  ASSERT_EQ(probe.size(), 4u);
  EXPECT_EQ(probe[2], "idle 3 daemon=true");
  EXPECT_EQ(probe[3], "idle 4 daemon=false");
}

TEST_F(VmScenarioTest, PreferencesReachThePlugin) {
  load(XPLUG_TEST_PROBE_MODULE);
  ASSERT_EQ(driver_.startup(kFmxAppPro), 0);
  driver_.preferences();
  finishCapture();
  std::vector<std::string> probe = probeLines();
  ASSERT_EQ(probe.size(), 3u);
  EXPECT_EQ(probe[2], "preferences daemon=false");
  EXPECT_EQ(countOf(logOf("JVM Probe_FMPro.log"), ") *** DO PREFS ***\n"), 1u);
}

TEST_F(VmScenarioTest, JarWithoutTheBridgeIsNotEnabled) {
  load(XPLUG_TEST_NO_BRIDGE_MODULE);
  EXPECT_EQ(driver_.startup(kFmxAppPro), kFmxDoNotEnable);
  // Idle reaches no Java code, and does not try the same jar again: the failure and its trace are
  // logged once.
  driver_.idle(0);
  driver_.idle(0);
  finishCapture();
  std::string log = logOf("No Bridge_FMPro.log");
  EXPECT_EQ(
      countOf(log,
              ") An error occurred while trying to load com.kelvo.xplug.PluginBridge: the plug-in's jar "
              "holds no bridge classes. Write the jar with xplug-jar and --jar xplug-bridge.jar (as "
              "xplug_add_plugin_jar does), then pack it again\n"),
      1u)
      << log;
  EXPECT_EQ(countOf(stderr_, "java.lang.ClassNotFoundException: com.kelvo.xplug.PluginBridge"), 1u)
      << stderr_;
  EXPECT_TRUE(readFile(probeFile()).empty());
  EXPECT_TRUE(simdesktop::recordedMessageBoxes().empty());
}

TEST_F(VmScenarioTest, PluginThatThrowsAtStartUpIsNotEnabledAndItsTraceIsLogged) {
  load(XPLUG_TEST_PROBE_MODULE);
  ::setenv("XPLUG_PROBE_MODE", "throw-init", 1);
  EXPECT_EQ(driver_.startup(kFmxAppPro), kFmxDoNotEnable);
  finishCapture();
  std::string log = logOf("JVM Probe_FMPro.log");
  EXPECT_EQ(countOf(log, "The plug-in failed to start"), 1u) << log;
  EXPECT_EQ(countOf(log, "java.lang.IllegalStateException: The probe refuses to start"), 1u) << log;
  EXPECT_NE(log.find("at com.kelvo.xplug.probe.ProbePlugin.init("), std::string::npos) << log;
  // The bridge caught it: nothing reached the module as a pending exception.
  EXPECT_EQ(countOf(stderr_, "Exception in thread"), 0u) << stderr_;
  EXPECT_EQ(countOf(stderr_, "IllegalStateException"), 0u) << stderr_;
}

TEST_F(VmScenarioTest, ExceptionsFromTheBridgeArePrintedAndCleared) {
  load(XPLUG_TEST_THROWING_BRIDGE_MODULE);
  // A call that ended in an exception yields 0; the host gets that value.
  EXPECT_EQ(driver_.startup(kFmxAppPro), 0);
  driver_.idle(0);
  driver_.preferences();
  driver_.shutdown();
  finishCapture();
  for (const char* method : {"fmxInit", "fmxIdle", "fmxDoAppPreferences", "fmxShutdown"}) {
    EXPECT_EQ(countOf(stderr_, std::string("java.lang.IllegalStateException: ") + method + " fails"), 1u)
        << method << "\n"
        << stderr_;
  }
  EXPECT_EQ(countOf(stdout_, "*** DO PREFS ***"), 1u) << stdout_;
  EXPECT_EQ(countOf(stdout_, "Shutdown complete"), 1u) << stdout_;
}

// The VM must leave FileMaker's signal handlers alone: a server's handler for an orderly shutdown has to
// run on SIGTERM after the plug-in started, and SIGQUIT must not turn into a thread dump.
volatile std::sig_atomic_t hostSignalsSeen = 0;
extern "C" void hostSignalHandler(int) {
  hostSignalsSeen = hostSignalsSeen + 1;
}

TEST_F(VmScenarioTest, TheHostsSignalHandlersStayItsOwn) {
  const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
  struct sigaction host {};
  host.sa_handler = &hostSignalHandler;
  sigemptyset(&host.sa_mask);
  for (int signal : signals) ASSERT_EQ(::sigaction(signal, &host, nullptr), 0);

  load(XPLUG_TEST_PROBE_MODULE);
  ASSERT_EQ(driver_.startup(kFmxAppServer), 0);
  ASSERT_NE(createdVm(), nullptr);
  int ours = 0;
  for (int signal : signals) {
    struct sigaction current {};
    ASSERT_EQ(::sigaction(signal, nullptr, &current), 0);
    const bool kept = current.sa_handler == &hostSignalHandler;
    EXPECT_TRUE(kept) << "the VM took signal " << signal;
    // A signal the VM took would end this process, so only the host's own are raised.
    if (kept) {
      ::raise(signal);
      ++ours;
    }
  }
  EXPECT_EQ(hostSignalsSeen, ours);
  EXPECT_EQ(ours, 4);
}

// A plug-in can end the process in ways the module cannot stop; the log then says so, with the status,
// before the process is gone. Each end happens in a child process of its own, whose standard output is
// the test's capture.
TEST_F(VmScenarioTest, AnEndOfTheProcessFromJavaIsLoggedWithItsStatus) {
  struct Case {
    const char* mode;
    int status;
  };
  for (const Case& c : {Case{"halt=7", 7}, Case{"exit=9", 9}}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::setenv("XPLUG_END_MODE", c.mode, 1);
      std::string error;
      if (driver_.load(XPLUG_TEST_ENDING_BRIDGE_MODULE, error)) {
        driver_.getString(kFmxStringName);
        driver_.startup(kFmxAppPro);
      }
      ::_exit(99);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << c.mode;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.mode;
    const std::string line =
        ") The Java VM is ending the process with exit status " + std::to_string(c.status) + "\n";
    EXPECT_EQ(countOf(logOf("Ending Bridge_FMPro.log"), line), 1u) << c.mode;
  }
  finishCapture();
  for (int status : {7, 9}) {
    EXPECT_EQ(countOf(stdout_, ") The Java VM is ending the process with exit status " +
                                   std::to_string(status) + "\n"),
              1u)
        << stdout_;
  }
}

}  // namespace
