#include "plugin_jar_check.h"

#include <unzip.h>

#include <string_view>

#include "zip_reader.h"

namespace xplug::tools {
namespace {

constexpr char kManifestName[] = "META-INF/MANIFEST.MF";
constexpr std::string_view kPluginClassKey = "pluginClassName";
// The manifest the module reads is small; more than this is not one xplug-jar wrote.
constexpr size_t kMaxManifestBytes = 1 << 20;

// The entry the zip is positioned at, whole; false when it cannot be read or is too large.
bool readCurrentEntry(unzFile zip, std::string* data) {
  if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
  char block[4096];
  int got = 0;
  while ((got = unzReadCurrentFile(zip, block, sizeof block)) > 0 && data->size() <= kMaxManifestBytes) {
    data->append(block, static_cast<size_t>(got));
  }
  const int closed = unzCloseCurrentFile(zip);
  return got == 0 && closed == UNZ_OK;
}

// The value of a main-section manifest key ("key: value", lines ended by CR LF, LF or CR); empty when
// the key is missing or has no value.
std::string manifestValue(std::string_view manifest, std::string_view key) {
  size_t start = 0;
  while (start < manifest.size()) {
    size_t end = manifest.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = manifest.size();
    const std::string_view line = manifest.substr(start, end - start);
    if (line.empty()) break;  // the main section ends at the first blank line
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ':') {
      std::string_view value = line.substr(key.size() + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
      return std::string(value);
    }
    start = end + (manifest.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return {};
}

}  // namespace

std::string whyNoPlugin(const std::string& jarPath) {
  const std::string advice =
      "; write the plug-in's jar with xplug-jar (--manifest-entry pluginClassName=CLASS ... --jar "
      "xplug-bridge.jar) or xplug_add_plugin_jar, which write the manifest the module reads";
  ZipReader zip(jarPath);
  if (zip.get() == nullptr) return "jar " + jarPath + " cannot be read as a zip archive";
  if (unzLocateFile(zip.get(), kManifestName, 1) != UNZ_OK) {
    return "jar " + jarPath + " carries no plug-in: it has no " + kManifestName + advice;
  }
  std::string manifest;
  if (!readCurrentEntry(zip.get(), &manifest)) {
    return "jar " + jarPath + " carries no plug-in: its " + kManifestName + " cannot be read" + advice;
  }
  if (manifestValue(manifest, kPluginClassKey).empty()) {
    return "jar " + jarPath + " carries no plug-in: its manifest names no plug-in class (" +
           std::string(kPluginClassKey) + ")" + advice;
  }
  return {};
}

}  // namespace xplug::tools
