/*
 * Sets up and checks each in-process VM test. SetUp makes the test's folder, points the simulated
 * registry at its Documents and ProgramData folders and at the test runtime, sends TEMP and the
 * VM's preferences there, and starts capturing the console. startPlugin records the live host
 * objects that expectNothingLeft compares against. TearDown ends the capture and fails on listed
 * console texts and on runtime warnings. The free functions reach the VM already created in the
 * process through JNI.
 */
#include "testsupport/vm_machine_test.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "fmsim/desktop_setup.h"
#include "fmsim/test_support.h"
#include "fmx/fmx_extern.h"
#include "simdesktop/registry.h"
#include "testsupport/read_file.h"
#include "testsupport/test_folder.h"
#include "testsupport/test_runtime.h"

namespace xplug::testing {

void VmMachineTest::SetUp() {
  namespace fs = std::filesystem;
  temp_ = makeTestFolder(options_.folderStem);
  ASSERT_FALSE(temp_.empty()) << "cannot make a folder for " << options_.folderStem;

  // The registry is cleared first, so that nothing an earlier test registered is seen.
  simdesktop::clearRegistry();
  fmsim::registerDocumentsFolder((temp_ / "Documents").string());
  fs::create_directories(temp_ / "ProgramData");
  fmsim::registerCommonAppData((temp_ / "ProgramData").string());
  std::string error;
  ASSERT_TRUE(fmsim::registerJavaRuntime(testJavaHome(), error)) << error;
  fs::create_directories(temp_ / "Temp");
  ::setenv("TEMP", (temp_ / "Temp").c_str(), 1);
  // The preferences root the module asks for would otherwise be made in the real home folder.
  const char* tool = std::getenv("JAVA_TOOL_OPTIONS");
  std::string javaOptions = tool != nullptr ? tool : "";
  // Options the environment already gives are kept, and the check flag is added only once.
  if (options_.requireJniChecks && javaOptions.find("-Xcheck:jni") == std::string::npos)
    javaOptions += " -Xcheck:jni";
  javaOptions += " -Djava.util.prefs.userRoot=" + (temp_ / "prefs").string();
  ::setenv("JAVA_TOOL_OPTIONS", javaOptions.c_str(), 1);

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // When an ASSERT above stops SetUp, capturing_ stays false, so TearDown's finishCapture reads
  // nothing.
  capturing_ = true;
}

void VmMachineTest::TearDown() {
  // Capture ends first, so that the console printed below reaches the real stderr and the checks
  // see all of the text.
  finishCapture();
  if (options_.printConsoleOnFailure && HasFailure())
    std::fprintf(stderr, "--- stdout:\n%s\n--- stderr:\n%s\n", stdout_.c_str(), stderr_.c_str());
  // Under -Xcheck:jni the VM reports every JNI misuse on the host's console.
  for (const std::string* output : {&stdout_, &stderr_}) {
    for (const std::string& failure : options_.consoleFailures)
      EXPECT_EQ(output->find(failure), std::string::npos) << *output;
    // Comparing with an empty list makes a failure print the warning lines themselves.
    EXPECT_EQ(runtimeWarnings(*output), std::vector<std::string>()) << "on the console of " << testJavaHome();
  }
  std::error_code noLogs;
  // With the error_code form, a missing log folder yields no entries instead of throwing.
  for (const auto& log :
       std::filesystem::directory_iterator(temp_ / "Documents" / "KvtPlugin Logs", noLogs)) {
    EXPECT_EQ(runtimeWarnings(readFile(log.path())), std::vector<std::string>())
        << "in " << log.path() << " on " << testJavaHome();
  }
  if (options_.removeFolder && !temp_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(temp_, ignored);
  }
}

void VmMachineTest::finishCapture() {
  if (!capturing_) return;
  capturing_ = false;
  stdout_ = ::testing::internal::GetCapturedStdout();
  stderr_ = ::testing::internal::GetCapturedStderr();
}

void VmMachineTest::startPlugin(const std::string& module) {
  std::string error;
  // An ASSERT here only returns from this method, so a caller should stop on a fatal failure.
  ASSERT_TRUE(driver_.load(module, error)) << error;
  // FileMaker asks for the plug-in's name before it starts the plug-in.
  driver_.getString(kFmxStringName);
  ASSERT_EQ(driver_.startup(kFmxAppPro), 0);
  // Objects made during start-up stay until the first function call or idle ends.
  driver_.idle(0);
  baseline_ = fmsim::totalLiveCount();
}

void VmMachineTest::expectNothingLeft(int64_t allowed) {
  // For example, 12 live objects at the baseline and allowed 1 make the expected count 13.
  EXPECT_EQ(fmsim::totalLiveCount(), baseline_ + allowed);
  // The message is built only on failure, when the list is not empty, so front() is valid at that
  // point.
  EXPECT_TRUE(fmsim::deadObjectReports().empty())
      << fmsim::deadObjectReports().front().operation << " " << fmsim::deadObjectReports().front().reason;
}

const fmsim::RegisteredFunction* VmMachineTest::findFunction(const std::u16string& name) {
  // The pointer handed out stays valid until the next lookup.
  static std::vector<fmsim::RegisteredFunction> functions;
  // Each call overwrites the static copy, which invalidates any pointer handed out before.
  functions = fmsim::registeredFunctions();
  for (const fmsim::RegisteredFunction& function : functions) {
    if (function.name == name) return &function;
  }
  return nullptr;
}

JavaVM* createdJavaVm(const std::string& javaHome) {
  const std::string library = javaHome + "/lib/server/libjvm.so";
  // RTLD_NOLOAD returns a handle only for a library that is already loaded, and never loads one.
  void* handle = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return nullptr;
  auto getCreated =
      reinterpret_cast<jint(JNICALL*)(JavaVM**, jsize, jsize*)>(::dlsym(handle, "JNI_GetCreatedJavaVMs"));
  ::dlclose(handle);
  JavaVM* vm = nullptr;
  jsize count = 0;
  // Room for one VM is asked for; a count below 1 means none was created.
  if (getCreated == nullptr || getCreated(&vm, 1, &count) != JNI_OK || count < 1) return nullptr;
  return vm;
}

namespace {

// True when the last JNI call threw; the exception is cleared. Every call that may throw is checked,
// as the VM's JNI checks demand.
bool threw(JNIEnv* env) {
  if (!env->ExceptionCheck()) return false;
  env->ExceptionClear();
  return true;
}

JNIEnv* environmentOf(JavaVM* vm) {
  void* found = nullptr;
  // GetEnv fails on a thread that is not attached to the VM, which gives null.
  return vm->GetEnv(&found, JNI_VERSION_1_4) == JNI_OK ? static_cast<JNIEnv*>(found) : nullptr;
}

}  // namespace

jobject currentJavaThread(JavaVM* vm) {
  JNIEnv* env = environmentOf(vm);
  if (env == nullptr) return nullptr;
  jclass threadClass = env->FindClass("java/lang/Thread");
  if (threw(env) || threadClass == nullptr) return nullptr;
  jmethodID current = env->GetStaticMethodID(threadClass, "currentThread", "()Ljava/lang/Thread;");
  jobject thread = nullptr;
  if (!threw(env) && current != nullptr) {
    thread = env->CallStaticObjectMethod(threadClass, current);
    if (threw(env)) thread = nullptr;
  }
  // A global reference outlives this call's local frame and can be used from another thread; the
  // local references are deleted once they are no longer needed.
  jobject global = thread != nullptr ? env->NewGlobalRef(thread) : nullptr;
  env->DeleteLocalRef(thread);
  env->DeleteLocalRef(threadClass);
  return global;
}

bool javaThreadAlive(JavaVM* vm, jobject thread) {
  JNIEnv* env = environmentOf(vm);
  if (env == nullptr || thread == nullptr) return false;
  jclass threadClass = env->FindClass("java/lang/Thread");
  bool alive = false;
  if (!threw(env) && threadClass != nullptr) {
    jmethodID isAlive = env->GetMethodID(threadClass, "isAlive", "()Z");
    if (!threw(env) && isAlive != nullptr) {
      const jboolean answer = env->CallBooleanMethod(thread, isAlive);
      alive = !threw(env) && answer == JNI_TRUE;
    }
  }
  env->DeleteLocalRef(threadClass);
  // Once an environment is found, the reference from currentJavaThread is deleted here, so each
  // reference can be asked about only once.
  env->DeleteGlobalRef(thread);
  return alive;
}

}  // namespace xplug::testing
