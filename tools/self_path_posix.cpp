/*
 * Reads the /proc/self/exe link for the executable's path; when that fails, makes argv0 absolute
 * against the working directory.
 */
#include "self_path.h"

#include <system_error>

namespace xplug::tools {

std::filesystem::path ownExecutablePath(const char* argv0) {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) self = std::filesystem::absolute(argv0, error);
  return self;
}

}  // namespace xplug::tools
