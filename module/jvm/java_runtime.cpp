/*
 * Reads a registry text, giving none for any status but success, and the PATH variable, cut at its
 * first zero unit.
 */
#include "jvm/java_runtime.h"

#include <utility>

namespace xplug {

std::optional<std::u16string> readRegistryText(const platform::RegistryKey& key, std::u16string_view name) {
  platform::RegistryString value = platform::readRegistryString(key, name, kRegistryTextCapacity);
  if (value.status != platform::kErrorSuccess) return std::nullopt;
  return std::move(value.text);
}

std::u16string readPathVariable() {
  std::u16string path = platform::getEnvironmentWide(u"PATH").value_or(std::u16string());
  // An unset PATH gives an empty text, which holds no zero unit.
  std::size_t end = path.find(u'\0');
  if (end != std::u16string::npos) path.resize(end);
  return path;
}

}  // namespace xplug
