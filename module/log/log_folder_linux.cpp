#include "log/log_folder.h"
#include "platform/platform.h"
#include "text/string_conversions.h"

namespace xplug {
namespace {

// The user's documents folder as the XDG conventions name it: XDG_DOCUMENTS_DIR, else Documents in the
// home folder. It is made when missing (a server's user has none), one level only.
std::u16string documentsFolder() {
  std::optional<std::string> folder = platform::getEnvironment("XDG_DOCUMENTS_DIR");
  if (!folder || folder->empty()) {
    const std::optional<std::string> home = platform::getEnvironment("HOME");
    if (!home || home->empty()) return {};
    folder = *home + platform::kPathSeparator + "Documents";
  }
  std::optional<std::u16string> wide = narrowPathToWide(folder->c_str());
  if (!wide) return {};
  platform::createDirectory(*wide);
  return *wide;
}

}  // namespace

std::u16string logParentFolder(std::u16string (*serverLogFolder)()) {
  std::u16string folder = serverLogFolder();
  if (folder.empty()) folder = documentsFolder();
  return folder;
}

}  // namespace xplug
