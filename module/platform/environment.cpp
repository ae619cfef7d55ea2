// The C runtime's view of an environment variable and the temporary folder read from it, the same on
// every platform.
#include <cstdlib>

#include "platform/platform.h"

namespace xplug::platform {

std::optional<std::string> getEnvironment(const char* name) {
  if (!name) return std::nullopt;
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string temporaryFolder() {
  for (const char* name : kTempVariables) {
    std::optional<std::string> folder = getEnvironment(name);
    if (folder && !folder->empty()) return *folder;
  }
  return kTempFallback;
}

}  // namespace xplug::platform
