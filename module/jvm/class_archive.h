// The plug-in's class-data archive: a file the VM maps at start-up instead of reading, verifying and
// linking the bridge's, the plug-in's and the JDK's classes again. The first start of a plug-in on a
// runtime records which classes it loads and writes the archive into the temporary folder once the
// plug-in has started; every later start of the same module on the same runtime maps it. An archive
// only ever saves time: when it cannot be made or used, the plug-in starts as it would without one.
// Planned and written on FileMaker's thread during start-up.
#ifndef XPLUG_JVM_CLASS_ARCHIVE_H
#define XPLUG_JVM_CLASS_ARCHIVE_H

#include <jni.h>

#include <cstdint>
#include <optional>
#include <string>

namespace xplug {

struct ClassArchivePlan {
  enum class Mode {
    // No archive: an old runtime, a file that cannot be trusted, or the administrator's marker.
    none,
    // The archive is there: the VM maps it.
    use,
    // No archive yet: the VM records this start-up and the archive is written after it.
    record,
  };
  Mode mode = Mode::none;
  std::string path;
};

// The oldest runtime whose VM can write an archive while it runs (the VM.cds command) and record the
// start-up for it (RecordDynamicDumpInfo).
inline constexpr int kClassArchiveMinimumRuntime = 17;

// The runtime's feature number from its registry version: "17", "17.0.2" and "21.0.1+12" give their
// first number, "1.8.0_392" gives 8; 0 when the text starts with no number.
int runtimeFeatureVersion(const std::u16string& version);

// The archive's file name: the module's file name without its extension, a hyphen, sixteen hexadecimal
// digits that change with the runtime library's and the module file's paths, sizes and modification
// times, and ".jsa". Empty when either file's stamp cannot be read or the module has no file name.
std::string classArchiveFileName(const std::string& runtimeLibraryPath, const std::string& moduleFile);

// What a new VM is started with besides the module's own options, as far as recording goes.
struct RecordingConditions {
  // The debug or profile marker: the VM then runs a native agent.
  bool agent = false;
  // The memorysize marker's line, empty for none.
  std::string memorySize;
  // JAVA_TOOL_OPTIONS and _JAVA_OPTIONS, which the VM reads before and after the module's options.
  std::optional<std::string> toolOptions;
  std::optional<std::string> javaOptions;
};

// Why a VM started under these conditions must not record its start-up, or null when it may. Java 17
// ends the whole process, rather than failing to start, when it is to record while it cannot share
// classes: without an archive of the runtime's own beside its library, with sharing turned off or a
// setting the runtime's archive was not made for, or with a native agent (a debugger, a profiler). So
// recording is asked for only when none of these can be: no agent, a heap that keeps the runtime's
// compact object pointers, and nothing but -D properties, -Xcheck:jni and -Xint in the environment's
// option variables.
const char* recordingRefusal(const std::string& runtimeLibraryPath, const RecordingConditions& conditions);

// What this start does with the archive, logged. `folder` is the plug-in's temporary folder. An archive
// that is there is used whatever the conditions (a VM that cannot use it starts without it); a missing
// one is recorded only when recordingRefusal gives no reason.
ClassArchivePlan planClassArchive(const std::u16string& runtimeVersion, const std::string& runtimeLibraryPath,
                                  const std::string& moduleFile, const std::string& folder,
                                  const RecordingConditions& conditions);

// Asks the VM, which recorded this start-up, to write its archive, and moves the archive to the plan's
// path; the plan is done then (a VM writes one archive in its life). Every failure is logged and leaves
// no archive; none reaches the caller.
void writeClassArchive(JNIEnv* env, ClassArchivePlan& plan);

}  // namespace xplug

#endif  // XPLUG_JVM_CLASS_ARCHIVE_H
