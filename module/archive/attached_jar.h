// Copies the plug-in's jar, appended to the module file at a fixed offset, to the temporary folder.
// Called on FileMaker's thread (string queries, class loader), one call at a time.
#ifndef XPLUG_ARCHIVE_ATTACHED_JAR_H
#define XPLUG_ARCHIVE_ATTACHED_JAR_H

#include <cstdint>
#include <string>

#include "session/never_destroyed.h"

namespace xplug {

// Where the jar starts inside the module file; a build setting.
inline constexpr long attachedJarOffset = XPLUG_ATTACHED_JAR_OFFSET;

// The module file's full path (never destroyed: a thread making the bridge reads it), and the path of
// the jar's copy (MAX_PATH bytes, zero-terminated).
extern NeverDestroyed<std::string> modulePath;
extern char jarPath[260];
// Set once a copy has been completed; never cleared.
extern bool jarWritten;
// Whether the jar's copy (jarPath) begins as a zip archive does. The module image alone, with nothing
// packed onto it, gives an empty copy: there is no plug-in to read or start.
bool jarCopyIsArchive();

// Logs that no plug-in jar is attached to the module and how to pack one.
void logNoAttachedJar();

// The plug-in's temporary folder (platform::temporaryFolder(): TEMP, on Linux then TMPDIR, else the
// platform's fallback). The jar
// copy and the VM's logging configuration live here.
std::string temporaryFolder();

// Copies from the current position of `from` to its end in large blocks, each handed straight to the
// system; false when a read or a write failed. `copied`, when given, receives the bytes copied.
bool copyToEnd(std::FILE* from, std::FILE* to, uint64_t* copied = nullptr);

// 1 when the copy was written, 0 when it was not (failures are logged).
int writeAttachedJarFile();

}  // namespace xplug

#endif  // XPLUG_ARCHIVE_ATTACHED_JAR_H
