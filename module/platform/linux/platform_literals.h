// Fixed paths and separators of the Linux backend, the module FileMaker Server for Linux loads. The
// algorithms are written once and take every platform literal from here; each backend has its own copy.
#ifndef XPLUG_PLATFORM_LINUX_PLATFORM_LITERALS_H
#define XPLUG_PLATFORM_LINUX_PLATFORM_LITERALS_H

#include <cerrno>
#include <cstdint>

namespace xplug::platform {

// The code page of narrow file paths: UTF-8, as the system takes them.
inline constexpr uint32_t kNarrowPathCodePage = 65001;
// What a file in a shared folder that is not this user's own plain file is refused with.
inline constexpr int kPlantedFileError = EEXIST;

// File path separator, as narrow and wide text.
inline constexpr char kPathSeparator = '/';
inline constexpr char16_t kPathSeparatorWide = u'/';
// Separator of the PATH list and of a Java class path.
inline constexpr char16_t kPathListSeparator = u':';
inline constexpr char kClassPathSeparator = ':';
// The variables that name the temporary folder, in the order they are read.
inline constexpr const char* kTempVariables[] = {"TEMP", "TMPDIR"};
// Temporary folder when neither TMPDIR nor TEMP is set.
inline constexpr char kTempFallback[] = "/tmp";
// FileMaker Server's log folders, probed through a file in each; on Linux the log goes there first,
// and to the user's documents folder only when there is no server.
inline constexpr char16_t kServerLogProbe1[] = u"/opt/FileMaker/FileMaker Server/Logs/Event.log";
inline constexpr char16_t kServerLogFolder1[] = u"/opt/FileMaker/FileMaker Server/Logs";
inline constexpr char16_t kServerLogProbe2[] = u"/opt/FileMaker/FileMaker Server/Data/Logs/Event.log";
inline constexpr char16_t kServerLogFolder2[] = u"/opt/FileMaker/FileMaker Server/Data/Logs";
// Prefix of the URL the class loader reads the plug-in's jar from; the absolute path follows.
inline constexpr char kArchiveUrlPrefix[] = "file://";
// The address space of a process of this word size that a Java heap could take at most, in megabytes:
// 3 GiB for a 32-bit process on a 32-bit kernel, 128 TiB for a 64-bit one.
inline constexpr uint64_t kAddressSpaceMegabytes = sizeof(void*) == 4 ? 3072 : 134217728;
// The Java VM's logging configuration, a file in the plug-in's temporary folder, and the extension
// folder option.
inline constexpr char kLoggingConfigFileName[] = "logging.properties";
// The preferences store the Java runtime picks on this platform when no provider names another.
inline constexpr char kPreferencesFactoryClass[] = "java.util.prefs.FileSystemPreferencesFactory";
inline constexpr char16_t kSystemJavaExtFolder[] = u"/usr/java/packages/lib/ext";

// Where Java runtimes live: Debian's and Ubuntu's system default, and the folder of all installed ones.
inline constexpr char kDefaultJavaFolder[] = "/usr/lib/jvm/default-java";
inline constexpr char kSystemJvmFolder[] = "/usr/lib/jvm";
// The marker files (debug, profile, headless, memorysize) of every plug-in on this machine, in the
// folder for the settings of software installed under /opt; a user's own are in the folder of this name
// in the user's configuration folder.
inline constexpr char kMarkerFolder[] = "/etc/opt/Kvantrel/";
inline constexpr char kMarkerFolderName[] = "Kvantrel";

// The machine the module is built for, as a Java runtime names its library folder (Java 8's
// jre/lib/<arch>/server) and as an ELF header numbers it.
#if defined(__aarch64__)
inline constexpr char kJavaArchFolder[] = "aarch64";
inline constexpr uint16_t kElfMachine = 183;
#elif defined(__x86_64__)
inline constexpr char kJavaArchFolder[] = "amd64";
inline constexpr uint16_t kElfMachine = 62;
#elif defined(__i386__)
inline constexpr char kJavaArchFolder[] = "i386";
inline constexpr uint16_t kElfMachine = 3;
#else
#error "The Linux module is built for x86_64, arm64 or i386"
#endif
inline constexpr uint8_t kElfClass = sizeof(void*) == 8 ? 2 : 1;

// The start-up failure texts, error 1 (the VM could not be created) to 8 (the runtime library would not
// load); 2 to 7 are the failures of the discovery on Linux (see docs/linux.md).
#define XPLUG_JAVA_MISSING                                                                             \
  "Kvantrel plugins require Java 8 or later, which was not found on this server. Install it with "     \
  "the system's packages (for example: sudo apt install openjdk-17-jre-headless) or set JAVA_HOME to " \
  "its folder for the server's user, then restart FileMaker Server"
inline constexpr const char* kJavaMissingMessages[] = {
    XPLUG_JAVA_MISSING " (error 1)", XPLUG_JAVA_MISSING " (error 2)", XPLUG_JAVA_MISSING " (error 3)",
    XPLUG_JAVA_MISSING " (error 4)", XPLUG_JAVA_MISSING " (error 5)", XPLUG_JAVA_MISSING " (error 6)",
    XPLUG_JAVA_MISSING " (error 7)", XPLUG_JAVA_MISSING " (error 8)",
};
#undef XPLUG_JAVA_MISSING

}  // namespace xplug::platform

#endif  // XPLUG_PLATFORM_LINUX_PLATFORM_LITERALS_H
