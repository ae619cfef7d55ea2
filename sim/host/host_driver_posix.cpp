// Loading a module on Linux: dlopen by its absolute path, as FileMaker Server loads a plug-in. The module
// needs FileMaker's libFMWrapper.so and looks for it only where the server keeps it (its one run path):
// like the server's processes, every program of the simulated host links the simulated host's library of
// that name, and a library of that name already loaded meets the module's need.
#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "fmsim/host_driver.h"

namespace fmsim {

bool HostDriver::load(const std::string& modulePath, std::string& error) {
  // The process's own copy of the host library, found by its name among the loaded libraries and made
  // global, so that the module sees the host's operations where a server's process has them. Without it
  // the module would look for the library in FileMaker Server's folder, and a second copy there would
  // split the host's state in two. The library stays loaded: the program links it.
  void* host = dlopen(FMSIM_HOST_LIBRARY_NAME, RTLD_NOW | RTLD_GLOBAL | RTLD_NOLOAD);
  if (host == nullptr) {
    error = std::string("cannot load ") + modulePath + ": this process has not loaded the simulated host's " +
            FMSIM_HOST_LIBRARY_NAME + " (link the program against the fmxsim library)";
    return false;
  }
  dlclose(host);
  // FileMaker loads a plug-in by its full path, and the module hands its own path to Java, which binds
  // the natives only by an absolute one. A bare file name would also be looked up on the library
  // search path instead of in the current folder.
  std::error_code ignored;
  std::filesystem::path absolutePath = std::filesystem::absolute(modulePath, ignored);
  const std::string openedPath = absolutePath.empty() ? modulePath : absolutePath.lexically_normal().string();
  void* library = dlopen(openedPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    error = "cannot load " + modulePath + ": " + (reason != nullptr ? reason : "unknown error");
    return false;
  }
  void* entry = dlsym(library, "FMExternCallProc");
  if (entry == nullptr) {
    error = modulePath + " is not a plug-in module: it has no FMExternCallProc";
    return false;
  }
  library_ = library;
  entry_ = reinterpret_cast<FmxExternCallProc>(entry);
  modulePath_ = modulePath;
  return true;
}

}  // namespace fmsim
