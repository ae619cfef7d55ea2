/*
 * Gives the folder the log folder is made in: the current user's documents folder from the
 * registry comes first, and the server probe is consulted only when that yields nothing.
 */
#include "log/log_folder.h"
#include "platform/platform.h"

namespace xplug {
namespace {

constexpr char16_t kShellFoldersKey[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr char16_t kDocumentsValue[] = u"Personal";
constexpr uint32_t kDocumentsFolderBuffer = 260;  // units read for "Personal", terminator included

std::u16string documentsFolder() {
  std::optional<platform::RegistryKey> key =
      platform::openRegistryKey(platform::RegistryRoot::currentUser, kShellFoldersKey);
  if (!key) return {};
  platform::RegistryString value =
      platform::readRegistryString(*key, kDocumentsValue, kDocumentsFolderBuffer);
  // Any status but success gives empty text, so logParentFolder falls back to the server folder.
  if (value.status != platform::kErrorSuccess) return {};
  return value.text;
}

}  // namespace

std::u16string logParentFolder(std::u16string (*serverLogFolder)()) {
  std::u16string folder = documentsFolder();
  // When both are empty, the caller builds the log folder at the file system's root.
  if (folder.empty()) folder = serverLogFolder();
  return folder;
}

}  // namespace xplug
