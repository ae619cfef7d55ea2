// Creates the process's Java VM from the runtime library that discovery loaded, with options built
// from the runtime's lib folder, the host type and the administrator's marker files. Called by the VM
// lookup (obtainJvmEnv) on FileMaker's thread when no VM exists yet.
#ifndef XPLUG_JVM_VM_CREATION_H
#define XPLUG_JVM_VM_CREATION_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xplug {

// What the marker files in the shared application-data folder ask for.
struct VmMarkers {
  bool debug = false;
  // Set by lines "port=NUMBER" and "suspend=y" of a debug marker file; otherwise the host type's port,
  // and the VM runs on without waiting for a debugger.
  std::optional<int32_t> debugPort;
  bool debugSuspend = false;
  bool profile = false;
  bool headless = false;
  // The megabytes of "memorysize", as a plain number the machine can give; empty for no memory option.
  std::string memorySize;
};

// The longest memorysize line that fits the option "-Xmx<line>m" in its 31 characters.
inline constexpr std::size_t kMaxMemorySizeLength = 26;

// The folder the markers live in, with a trailing separator, as a narrow path. On Windows the registry's
// "Common AppData" folder followed by "Kvantrel", none when the value cannot be read or the path is too
// long (windows_conventions.cpp); on Linux the user's configuration folder's "Kvantrel" when it exists,
// else /etc/opt/Kvantrel/ (linux_conventions.cpp).
std::optional<std::string> vmMarkerFolder();

// Tests the markers in a folder (debug, profile, headless, memorysize), logging each one found. A debug
// marker that is a file may set the debugger's port and suspension (readDebugSettings).
VmMarkers readVmMarkers(const std::string& markerFolder);

// Reads "port=NUMBER" (1 to 65535) and "suspend=y" or "suspend=n" lines of a debug marker file into
// `markers`; blank lines and lines starting with '#' are skipped, any other line is logged and ignored.
void readDebugSettings(const std::string& path, VmMarkers& markers);

// The heap a memorysize line asks for, as the megabytes the option takes, or empty when it must not reach
// the VM, which would end the whole process when it cannot reserve that heap: a line that is no number
// of megabytes above 0 (blanks around it aside), or more than the machine's physical memory (none when it
// cannot be told) or than `addressSpaceMegabytes`. A refusal is logged with the marker's path and line.
std::string checkedMemorySize(const std::string& path, const std::string& line,
                              std::optional<uint64_t> physicalMemoryBytes, uint64_t addressSpaceMegabytes);

// The VM's logging configuration in `folder` (platform::kLoggingConfigFileName), as a file of this
// user's own: one already there is kept when no one else may change it (the user may have written it),
// else it is made anew, exclusively, with no settings. None, logged, when only another user's file or a
// link can be there, or it cannot be written: the VM must then not be told to read it.
std::optional<std::string> prepareLoggingConfig(const std::string& folder);

// The feature release a runtime's version text names: "1.8" and "1.8.0_392" are 8, "17" and "25.0.3"
// are 17 and 25. None when the text does not begin with a number (an unknown version).
std::optional<int> javaFeatureRelease(std::u16string_view version);

// From this release on a runtime warns on the console whenever code it was not told may call native
// code loads a library (the bridge binds the module's natives that way) and asks for the option
// below; the same releases deprecated -Xdebug, which has done nothing since Java 5.
inline constexpr int kNativeAccessRelease = 22;
// Allows the class path's code native access: the bridge and the plug-in's classes come from the
// plug-in's jar through a class loader of their own, so they are in no named module.
inline constexpr const char* kNativeAccessOption = "--enable-native-access=ALL-UNNAMED";

struct VmOptionInputs {
  std::u16string javaLibDir;
  std::u16string runtimeVersion;
  bool headless = false;
  int32_t debugPort = 4410;
  VmMarkers markers;
  // The logging configuration's path; none for no logging option.
  std::optional<std::string> loggingConfig;
  // JAVA_TOOL_OPTIONS names a preferences factory of its own, which the module's options must not
  // override.
  bool preferencesFactoryGiven = false;
};

struct VmOption {
  std::string text;
  void* extraInfo = nullptr;
};

// The VM's start options in their fixed order, logging the debugger, headless and memory lines. Every VM
// gets -Xrs, so that the signals (console events on Windows) stay the host's, and the exit and abort
// hooks, so that the log tells when the VM ends the process. The runtime's release decides the options
// that only some runtimes accept: the extension folders (Java 8 and older), the preferences store
// (Java 9 and later), -Xdebug (before kNativeAccessRelease) and native access (from it on); a runtime
// whose release is unknown gets neither of the last two, and the log says so. None when a path option
// cannot be put into the ANSI code page (the VM must not get an option without its text).
std::optional<std::vector<VmOption>> buildVmOptions(const VmOptionInputs& inputs);

// Creates the VM. The outcome is in jvmSession (vm, headless, jvmError) and the log; on success the
// calling thread is attached to the new VM.
void createJvm();

}  // namespace xplug

#endif  // XPLUG_JVM_VM_CREATION_H
