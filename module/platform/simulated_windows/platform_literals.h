// Fixed paths and separators of the simulated Windows desktop, the test double that runs the Windows
// logic on Linux: POSIX paths and separators with the Windows conventions (registry, message texts). The
// algorithms are written once and take every platform literal from here; each backend has its own copy.
#ifndef XPLUG_PLATFORM_SIMULATED_WINDOWS_PLATFORM_LITERALS_H
#define XPLUG_PLATFORM_SIMULATED_WINDOWS_PLATFORM_LITERALS_H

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
inline constexpr const char* kTempVariables[] = {"TEMP"};
// Temporary folder when TEMP is not set.
inline constexpr char kTempFallback[] = "/tmp";
// Where the log goes on a server host, probed through a file in each folder.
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
// The Java runtime's keys in the simulated registry, tried in this order: the key of Java 8 and older
// runtimes, then the keys that Java 9 and later runtimes register on Windows.
inline constexpr const char16_t* kJavaRuntimeKeys[] = {
    u"Software\\JavaSoft\\Java Runtime Environment",
    u"Software\\JavaSoft\\JRE",
    u"Software\\JavaSoft\\JDK",
};

// The start-up failure texts, error 1 (the VM could not be created) to 8 (the runtime library would not
// load); 2 to 7 are the steps of the registry discovery.
#define XPLUG_JAVA_MISSING                                                                          \
  "Kvantrel plugins require Java 8 or later, which is not installed on this computer. Download it " \
  "from https://adoptium.net/"
inline constexpr const char* kJavaMissingMessages[] = {
    XPLUG_JAVA_MISSING " (error 1)", XPLUG_JAVA_MISSING " (error 2)", XPLUG_JAVA_MISSING " (error 3)",
    XPLUG_JAVA_MISSING " (error 4)", XPLUG_JAVA_MISSING " (error 5)", XPLUG_JAVA_MISSING " (error 6)",
    XPLUG_JAVA_MISSING " (error 7)", XPLUG_JAVA_MISSING " (error 8)",
};
#undef XPLUG_JAVA_MISSING

}  // namespace xplug::platform

#endif  // XPLUG_PLATFORM_SIMULATED_WINDOWS_PLATFORM_LITERALS_H
