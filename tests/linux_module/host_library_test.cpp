// The module in a process of the simulated host: its need of libFMWrapper.so is met by the process's own
// copy, as in FileMaker Server's processes, although its only run path is the server's folder, and its
// FM_ operations are that copy's. A second copy would split the host's state in two.
#include <dlfcn.h>
#include <link.h>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "fmsim/host_driver.h"
#include "fmx/fmx_calls.h"

namespace {

// The loaded objects whose file has the host library's name.
int loadedHostLibraries() {
  int count = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        const std::string file = std::string("/") + XPLUG_HOST_LIBRARY_NAME;
        if (name.size() >= file.size() && name.substr(name.size() - file.size()) == file) {
          ++*static_cast<int*>(data);
        }
        return 0;
      },
      &count);
  return count;
}

const void* libraryBase(const void* address) {
  Dl_info info{};
  return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

TEST(ModuleHostLibrary, IsTheProcessOwnCopy) {
  ASSERT_EQ(loadedHostLibraries(), 1);
  fmsim::HostDriver driver;
  std::string error;
  ASSERT_TRUE(driver.load(XPLUG_MODULE_IMAGE, error)) << error;
  EXPECT_EQ(loadedHostLibraries(), 1);

  void* module = dlopen(XPLUG_MODULE_IMAGE, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr);
  // What the module's reference to an FM_ operation binds to, and what this program's does.
  const void* modules = dlsym(module, "FM_Text_Delete");
  dlclose(module);
  ASSERT_NE(modules, nullptr);
  EXPECT_EQ(libraryBase(modules), libraryBase(reinterpret_cast<const void*>(&FM_Text_Delete)));
}

}  // namespace
