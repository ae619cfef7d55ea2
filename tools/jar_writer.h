// Writes a plug-in jar: its manifest first, byte for byte as the module reads it, then the classes
// from class folders and merged jars, deflated. Used by the xplug-jar command and its tests;
// single-threaded.
#ifndef XPLUG_TOOLS_JAR_WRITER_H
#define XPLUG_TOOLS_JAR_WRITER_H

#include <optional>
#include <string>
#include <vector>

#include "class_file.h"

namespace xplug::tools {

struct ManifestEntry {
  std::string key;
  std::string value;
};

struct JarContents {
  // Written in this order, one "key: value" line each with CR LF, then a blank line.
  std::vector<ManifestEntry> manifest;
  // Every regular file below each folder becomes an entry named by its path relative to the folder.
  std::vector<std::string> classDirectories;
  // Every file entry of each jar is copied in, except its manifest, its signature files, its jar index
  // and its module descriptors. Licence and notice files (LICENSE*, LICENCE*, NOTICE*, COPYING* at the
  // top or in META-INF) go to META-INF/licenses/JARNAME/, kept for each library.
  std::vector<std::string> mergedJars;
};

struct JarOutcome {
  bool ok = false;
  // What went wrong, in words for the person running the build; empty on success.
  std::string error;
  // What looks wrong but need not be, for the build's output; the jar is written all the same. Among
  // them: plug-in functions the bridge will refuse at start-up (names a calculation cannot call, names of
  // FileMaker's own functions, two functions of one name in a class and its superclasses).
  std::vector<std::string> warnings;
};

// Why FileMaker could not take this plugin-options value (the plug-in id, '1' and four 'Y'/'n' flags),
// or empty when it can.
std::string checkPluginOptions(const std::string& options);
// Why the module or Java could not read this manifest as written, or empty when it can.
std::string checkManifest(const std::vector<ManifestEntry>& manifest);
// The manifest's bytes: "key: value" CR LF per entry, in the given order, and a final CR LF.
std::string formatManifest(const std::vector<ManifestEntry>& manifest);
// Why a calculation cannot call a function of this name (modified UTF-8), as the bridge words it, or
// empty when it can. Characters beyond ASCII are left to the bridge, which refuses those that are no
// letters.
std::string whyNotCallable(const std::string& name);
// Adds the entries of a class path, as Java and build tools write one (entries separated by ':', or by
// ';' where paths use '\\'): each folder to the class folders, anything else to the merged jars, in the
// given order. Empty entries are skipped, so an empty class path adds nothing.
void addClassPath(JarContents& contents, const std::string& classPath);
// Writes the jar. An entry that two inputs hold alike is written once; service files
// (META-INF/services/*) are merged, each provider once. Two different copies of any other entry, or an
// unreadable input, fail naming both sources and leave no output file.
JarOutcome writeJar(const std::string& outputPath, const JarContents& contents);

}  // namespace xplug::tools

#endif  // XPLUG_TOOLS_JAR_WRITER_H
