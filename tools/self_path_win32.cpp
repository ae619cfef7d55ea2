/*
 * Gets the executable's path from GetModuleFileNameW, falling back to argv0 made absolute.
 */
#include <windows.h>

#include <system_error>

#include "self_path.h"

namespace xplug::tools {

std::filesystem::path ownExecutablePath(const char* argv0) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  // A length of 0 means the call failed, and a length equal to MAX_PATH means the name was cut
  // short.
  if (length > 0 && length < MAX_PATH) return std::filesystem::path(self);
  std::error_code error;
  return std::filesystem::absolute(argv0, error);
}

}  // namespace xplug::tools
