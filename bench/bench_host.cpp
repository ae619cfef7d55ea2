/*
 * Prepares a benchmark process to host the module in the simulated FileMaker, and gives the tools
 * it needs while the module runs. prepareBenchHost makes a fresh folder under TMPDIR and points
 * TEMP, the simulated Documents and common application data folders and the Java preferences store
 * into it, then puts a window in front and registers the Java runtime. It has to run before the
 * module starts its VM, because a VM reads JAVA_TOOL_OPTIONS only when it starts. StdoutRedirect
 * sends standard output to a file for as long as the object lives. moduleVmEnvironment finds the
 * VM that the module already created through the libjvm it loaded.
 */
#include "bench_host.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fmsim/desktop_setup.h"
#include "simdesktop/windows.h"

namespace fs = std::filesystem;

namespace xplug::bench {

bool prepareBenchHost(const std::string& prefix, const std::u16string& windowTitle, const char* javaHome,
                      fs::path& root, std::string& error) {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, so "/tmp" is used.
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  // mkdtemp replaces the six trailing X's in place, so after success pattern holds the path of the
  // folder it created.
  if (::mkdtemp(pattern.data()) == nullptr) {
    error = "no work folder";
    return false;
  }
  root = pattern;
  fs::create_directories(root / "temp");
  // The VMs of this process and of any probe it starts keep their preferences store in the work folder,
  // not in the user's home.
  const std::string preferences = "-Djava.util.prefs.userRoot=" + (root / "prefs" / "user").string() +
                                  " -Djava.util.prefs.systemRoot=" + (root / "prefs" / "system").string();
  ::setenv("JAVA_TOOL_OPTIONS", preferences.c_str(), 1);
  ::setenv("TEMP", (root / "temp").c_str(), 1);
  fmsim::registerDocumentsFolder((root / "documents").string());
  fmsim::registerCommonAppData((root / "appdata").string());
  simdesktop::WindowOptions fileMakerWindow;
  fileMakerWindow.title = windowTitle;
  simdesktop::setForegroundWindow(simdesktop::createWindow(fileMakerWindow));
  // The call's result decides the outcome, and any failure text comes from the registration
  // itself.
  return fmsim::registerJavaRuntime(javaHome, error);
}

const char* benchedModule(const char* example) {
  const char* chosen = std::getenv("XPLUG_BENCH_MODULE");
  // An empty XPLUG_BENCH_MODULE falls back to example in the same way as an unset one.
  return chosen != nullptr && *chosen != '\0' ? chosen : example;
}

StdoutRedirect::StdoutRedirect(const fs::path& file) {
  // Flushing before the swap sends lines already buffered to the old target instead of the file.
  std::fflush(stdout);
  saved_ = ::dup(STDOUT_FILENO);
  // O_APPEND lets several redirects to the same log, such as one at startup and one at shutdown,
  // add lines rather than overwrite them; if the open fails, output stays where it was.
  int target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (target >= 0) {
    ::dup2(target, STDOUT_FILENO);
    ::close(target);
  }
}

StdoutRedirect::~StdoutRedirect() {
  std::fflush(stdout);
  // saved_ is negative only when dup failed, and then there is nothing to restore.
  if (saved_ >= 0) {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
}

JNIEnv* moduleVmEnvironment(const char* javaHome) {
  const std::string library = std::string(javaHome) + "/lib/server/libjvm.so";
  // RTLD_NOLOAD only finds a libjvm that is already in the process and never loads a new one, so a
  // module that started no VM gives null.
  void* runtime = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (runtime == nullptr) return nullptr;
  using GetCreatedVms = jint(JNICALL*)(JavaVM**, jsize, jsize*);
  auto getCreated = reinterpret_cast<GetCreatedVms>(::dlsym(runtime, "JNI_GetCreatedJavaVMs"));
  JavaVM* vm = nullptr;
  jsize count = 0;
  // At most one VM is asked for; a count other than 1 means none was created.
  if (getCreated == nullptr || getCreated(&vm, 1, &count) != JNI_OK || count != 1) return nullptr;
  void* env = nullptr;
  // GetEnv fails when the calling thread is not attached to the VM.
  if (vm->GetEnv(&env, JNI_VERSION_1_4) != JNI_OK) return nullptr;
  return static_cast<JNIEnv*>(env);
}

}  // namespace xplug::bench
