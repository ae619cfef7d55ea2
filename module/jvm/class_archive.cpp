#include "jvm/class_archive.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <jvmti.h>

#include "archive/attached_jar.h"
#include "jvm/jni_support.h"
#include "log/plugin_log.h"
#include "platform/platform.h"
#include "text/string_conversions.h"

namespace xplug {

namespace {

using jni::LocalFrame;
using jni::LocalRef;

constexpr char kArchiveExtension[] = ".jsa";
constexpr char kDumpFileName[] = "classes.jsa";
constexpr char kSealedFileName[] = "sealed.jsa";
// Every reference the request makes is held at once, inside one frame.
constexpr jint kDumpFrameCapacity = 16;
// The runtime ends the whole process when it cannot finish writing an archive, so none is asked for on
// a disk this close to full.
constexpr uint64_t kMinimumFreeSpace = 256ull * 1024 * 1024;

// The seal after the runtime's bytes: a mark and the length of what precedes it. The runtime maps an
// archive by the lengths its header gives, so one cut short (a full disk, a power failure before the
// disk caught up) would bring the process down; a file whose seal is missing or disagrees with its
// length is never handed to the runtime.
constexpr char kSealMark[8] = {'x', 'p', 'l', 'u', 'g', 'j', 's', 'a'};
constexpr std::size_t kSealSize = sizeof kSealMark + 8;

// True when the file at `path` ends in a seal that matches its length.
bool sealIntact(const std::string& path) {
  platform::OwnedFile file(platform::openFile(path.c_str(), "rb"));
  if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) return false;
  const long size = std::ftell(file.get());
  if (size < static_cast<long>(kSealSize) ||
      std::fseek(file.get(), size - static_cast<long>(kSealSize), SEEK_SET) != 0) {
    return false;
  }
  unsigned char seal[kSealSize];
  if (std::fread(seal, 1, kSealSize, file.get()) != kSealSize) return false;
  if (std::memcmp(seal, kSealMark, sizeof kSealMark) != 0) return false;
  uint64_t length = 0;
  for (std::size_t i = 0; i < 8; ++i) length |= static_cast<uint64_t>(seal[sizeof kSealMark + i]) << (8 * i);
  return length == static_cast<uint64_t>(size) - kSealSize;
}

// Copies the runtime's archive into a new file of this user's with the seal after it, written through
// to the disk.
bool sealCopy(const std::string& from, const std::string& to) {
  platform::OwnedFile source(platform::openFile(from.c_str(), "rb"));
  platform::OwnedFile target(platform::createFileExclusive(to.c_str()));
  if (!source || !target) return false;
  uint64_t length = 0;
  if (!copyToEnd(source.get(), target.get(), &length)) return false;
  unsigned char seal[kSealSize];
  std::memcpy(seal, kSealMark, sizeof kSealMark);
  for (std::size_t i = 0; i < 8; ++i)
    seal[sizeof kSealMark + i] = static_cast<unsigned char>(length >> (8 * i));
  if (std::fwrite(seal, 1, kSealSize, target.get()) != kSealSize || !platform::syncFile(target.get()))
    return false;
  return std::fclose(target.release()) == 0;
}

// FNV-1a over the bytes of a text: stable across builds and platforms, which the archive's name must be.
uint64_t fingerprint(const std::string& text) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char byte : text) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::optional<std::string> stampText(const std::string& path) {
  std::optional<platform::FileStamp> stamp = platform::fileStamp(path.c_str());
  if (!stamp) return std::nullopt;
  char text[64];
  std::snprintf(text, sizeof text, "%" PRIu64 ":%" PRId64, stamp->size, stamp->modified);
  return path + "|" + text;
}

// After each call of the request: a pending exception is printed to the log with its stack trace and
// ends the request.
bool failedRequest(JNIEnv* env, const std::string& path) {
  if (!jni::describePendingException(env)) return false;
  logMessage("Could not write the class data archive %s (the exception above); the plug-in runs without it\n",
             path.c_str());
  return true;
}

// Java 17 leaves out of an archive it writes on request every class that is loaded but not yet linked
// (the bridge's value types, for one, are linked by the first call only). Asking for a class's
// declared fields links it without running its initializer, so every class loaded so far is linked
// first; linking may load more, hence a second round. A class that fails to link stays out.
// A tools-interface environment of the module's own, disposed of when the owner goes.
class ToolsEnvironment {
 public:
  explicit ToolsEnvironment(JNIEnv* env) {
    JavaVM* vm = nullptr;
    if (env->GetJavaVM(&vm) != JNI_OK || vm == nullptr ||
        vm->GetEnv(reinterpret_cast<void**>(&tools_), JVMTI_VERSION_1_2) != JNI_OK) {
      tools_ = nullptr;
    }
  }
  ToolsEnvironment(const ToolsEnvironment&) = delete;
  ToolsEnvironment& operator=(const ToolsEnvironment&) = delete;
  ~ToolsEnvironment() {
    if (tools_ != nullptr) tools_->DisposeEnvironment();
  }
  jvmtiEnv* get() const noexcept { return tools_; }

 private:
  jvmtiEnv* tools_ = nullptr;
};

// The classes the VM has loaded, as local references in an array the tools interface made; the array
// goes back to it when the owner goes (the references are the caller's to delete).
class LoadedClasses {
 public:
  explicit LoadedClasses(jvmtiEnv* tools) : tools_(tools) {
    if (tools_->GetLoadedClasses(&count_, &classes_) != JVMTI_ERROR_NONE) {
      count_ = 0;
      classes_ = nullptr;
    }
  }
  LoadedClasses(const LoadedClasses&) = delete;
  LoadedClasses& operator=(const LoadedClasses&) = delete;
  ~LoadedClasses() {
    if (classes_ != nullptr) tools_->Deallocate(reinterpret_cast<unsigned char*>(classes_));
  }
  bool listed() const noexcept { return classes_ != nullptr; }
  jint count() const noexcept { return count_; }
  jclass operator[](jint index) const noexcept { return classes_[index]; }

 private:
  jvmtiEnv* tools_;
  jint count_ = 0;
  jclass* classes_ = nullptr;
};

// Java 17 leaves out of an archive it writes on request every class that is loaded but not yet linked
// (the bridge's value types, for one, are linked by the first call only). Asking for a class's
// declared fields links it without running its initializer, so every class loaded so far is linked
// first; linking may load more, hence a second round. A class that fails to link stays out.
void linkLoadedClasses(JNIEnv* env, const std::string& path) {
  ToolsEnvironment tools(env);
  LocalRef<jclass> classClass(env, env->FindClass("java/lang/Class"));
  jmethodID declaredFields =
      classClass ? env->GetMethodID(classClass.get(), "getDeclaredFields", "()[Ljava/lang/reflect/Field;")
                 : nullptr;
  if (jni::describePendingException(env) || declaredFields == nullptr || tools.get() == nullptr) {
    logMessage(
        "The loaded classes could not be linked before the class data archive %s was written; it "
        "holds fewer of them\n",
        path.c_str());
    return;
  }
  constexpr jint kUnlinked = JVMTI_CLASS_STATUS_PREPARED | JVMTI_CLASS_STATUS_ERROR |
                             JVMTI_CLASS_STATUS_ARRAY | JVMTI_CLASS_STATUS_PRIMITIVE;
  for (int round = 0; round < 2; ++round) {
    LoadedClasses classes(tools.get());
    if (!classes.listed()) break;
    // Every loaded class comes as a local reference, which the thread's room must hold.
    const bool room = env->EnsureLocalCapacity(classes.count() + kDumpFrameCapacity) == JNI_OK;
    if (!room) env->ExceptionClear();
    for (jint i = 0; i < classes.count(); ++i) {
      jint status = 0;
      if (room && tools.get()->GetClassStatus(classes[i], &status) == JVMTI_ERROR_NONE &&
          (status & kUnlinked) == 0) {
        LocalRef<jobject> fields(env, env->CallObjectMethod(classes[i], declaredFields));
        if (env->ExceptionCheck()) env->ExceptionClear();
      }
      env->DeleteLocalRef(classes[i]);
    }
  }
}

// The VM.cds command's dynamic dump through the platform's diagnostic-command bean: the one way to ask a
// VM that never exits for its archive.
bool requestDynamicDump(JNIEnv* env, const std::string& dumpPath, const std::string& finalPath) {
  LocalFrame frame(env, kDumpFrameCapacity);
  if (!frame.pushed()) return false;
  // The command's arguments are joined into one line and split again at blanks, so the path is quoted,
  // with a quote character it does not hold.
  const char quote = dumpPath.find('"') == std::string::npos ? '"' : '\'';
  std::optional<std::u16string> widePath = narrowPathToWide((quote + dumpPath + quote).c_str());
  if (!widePath) {
    logMessage("Could not write the class data archive %s: its path cannot be handed to Java\n",
               finalPath.c_str());
    return false;
  }
  jclass factory = env->FindClass("java/lang/management/ManagementFactory");
  if (failedRequest(env, finalPath)) return false;
  jmethodID serverGetter =
      env->GetStaticMethodID(factory, "getPlatformMBeanServer", "()Ljavax/management/MBeanServer;");
  if (failedRequest(env, finalPath)) return false;
  jobject server = env->CallStaticObjectMethod(factory, serverGetter);
  if (failedRequest(env, finalPath)) return false;

  jclass nameClass = env->FindClass("javax/management/ObjectName");
  if (failedRequest(env, finalPath)) return false;
  jmethodID nameConstructor = env->GetMethodID(nameClass, "<init>", "(Ljava/lang/String;)V");
  if (failedRequest(env, finalPath)) return false;
  jstring beanText = env->NewStringUTF("com.sun.management:type=DiagnosticCommand");
  if (failedRequest(env, finalPath)) return false;
  jobject beanName = env->NewObject(nameClass, nameConstructor, beanText);
  if (failedRequest(env, finalPath)) return false;

  jclass stringClass = env->FindClass("java/lang/String");
  if (failedRequest(env, finalPath)) return false;
  jobjectArray commandArguments = env->NewObjectArray(2, stringClass, nullptr);
  if (failedRequest(env, finalPath)) return false;
  jstring dumpKind = env->NewStringUTF("dynamic_dump");
  if (failedRequest(env, finalPath)) return false;
  jstring javaPath =
      env->NewString(reinterpret_cast<const jchar*>(widePath->data()), static_cast<jsize>(widePath->size()));
  if (failedRequest(env, finalPath)) return false;
  env->SetObjectArrayElement(commandArguments, 0, dumpKind);
  env->SetObjectArrayElement(commandArguments, 1, javaPath);

  jclass objectClass = env->FindClass("java/lang/Object");
  if (failedRequest(env, finalPath)) return false;
  jobjectArray parameters = env->NewObjectArray(1, objectClass, commandArguments);
  if (failedRequest(env, finalPath)) return false;
  jstring parameterType = env->NewStringUTF("[Ljava.lang.String;");
  if (failedRequest(env, finalPath)) return false;
  jobjectArray signature = env->NewObjectArray(1, stringClass, parameterType);
  if (failedRequest(env, finalPath)) return false;

  jclass serverClass = env->FindClass("javax/management/MBeanServerConnection");
  if (failedRequest(env, finalPath)) return false;
  jmethodID invoke = env->GetMethodID(serverClass, "invoke",
                                      "(Ljavax/management/ObjectName;Ljava/lang/String;[Ljava/lang/"
                                      "Object;[Ljava/lang/String;)Ljava/lang/Object;");
  if (failedRequest(env, finalPath)) return false;
  jstring operation = env->NewStringUTF("vmCds");
  if (failedRequest(env, finalPath)) return false;
  env->CallObjectMethod(server, invoke, beanName, operation, parameters, signature);
  return !failedRequest(env, finalPath);
}

// Every blank-separated word of an option variable is a -D property or one of the options known to
// leave class sharing alone (JNI checks, the interpreter only).
bool onlySharingOptions(const std::optional<std::string>& options) {
  if (!options) return true;
  std::size_t at = 0;
  while ((at = options->find_first_not_of(" \t\r\n", at)) != std::string::npos) {
    const std::size_t end = std::min(options->find_first_of(" \t\r\n", at), options->size());
    const std::string word = options->substr(at, end - at);
    if (word.rfind("-D", 0) != 0 && word != "-Xcheck:jni" && word != "-Xint") return false;
    at = end;
  }
  return true;
}

}  // namespace

const char* recordingRefusal(const std::string& runtimeLibraryPath, const RecordingConditions& conditions) {
  const std::size_t separator = runtimeLibraryPath.rfind(platform::kPathSeparator);
  const std::string runtimeArchive = runtimeLibraryPath.substr(0, separator + 1) + "classes.jsa";
  if (separator == std::string::npos || !platform::pathExists(runtimeArchive.c_str())) {
    return "the runtime has no class data archive of its own beside its library";
  }
  if (conditions.agent) return "the debugger or the profiler is on";
  // Up to this many megabytes the heap keeps the compact object pointers the runtime's archive is made
  // for; a larger heap or a line that is no plain number might not.
  constexpr std::size_t kLargestCompactHeapDigits = 5;
  constexpr unsigned long kLargestCompactHeap = 28000;
  const std::string& memory = conditions.memorySize;
  if (!memory.empty() && (memory.size() > kLargestCompactHeapDigits ||
                          memory.find_first_not_of("0123456789") != std::string::npos ||
                          std::stoul(memory) > kLargestCompactHeap)) {
    return "the memorysize marker asks for more than 28000 MB, or is no plain number";
  }
  if (!onlySharingOptions(conditions.toolOptions)) {
    return "JAVA_TOOL_OPTIONS holds options other than -D properties, -Xcheck:jni and -Xint";
  }
  if (!onlySharingOptions(conditions.javaOptions)) {
    return "_JAVA_OPTIONS holds options other than -D properties, -Xcheck:jni and -Xint";
  }
  return nullptr;
}

int runtimeFeatureVersion(const std::u16string& version) {
  auto numberAt = [&](std::size_t at) {
    int number = 0;
    while (at < version.size() && version[at] >= u'0' && version[at] <= u'9' && number < 10000) {
      number = number * 10 + (version[at++] - u'0');
    }
    return number;
  };
  if (version.rfind(u"1.", 0) == 0) return numberAt(2);
  return numberAt(0);
}

std::string classArchiveFileName(const std::string& runtimeLibraryPath, const std::string& moduleFile) {
  const std::size_t separator = moduleFile.rfind(platform::kPathSeparator);
  std::string stem = separator == std::string::npos ? moduleFile : moduleFile.substr(separator + 1);
  stem = stem.substr(0, stem.rfind('.'));
  std::optional<std::string> runtime = stampText(runtimeLibraryPath);
  std::optional<std::string> module = stampText(moduleFile);
  if (stem.empty() || !runtime || !module) return {};
  char key[24];
  std::snprintf(key, sizeof key, "-%016" PRIx64, fingerprint(*runtime + "\n" + *module));
  return stem + key + kArchiveExtension;
}

ClassArchivePlan planClassArchive(const std::u16string& runtimeVersion, const std::string& runtimeLibraryPath,
                                  const std::string& moduleFile, const std::string& folder,
                                  const RecordingConditions& conditions) {
  ClassArchivePlan plan;
  if (runtimeFeatureVersion(runtimeVersion) < kClassArchiveMinimumRuntime) return plan;
  const std::string fileName = classArchiveFileName(runtimeLibraryPath, moduleFile);
  if (fileName.empty()) {
    logMessage("No class data archive: the runtime library %s or the module %s cannot be read\n",
               runtimeLibraryPath.c_str(), moduleFile.c_str());
    return plan;
  }
  plan.path = folder + platform::kPathSeparator + fileName;
  // The runtime reads the option's value as a list of archives, and the command that writes one takes
  // the path quoted with a character the path does not hold.
  if (plan.path.find(static_cast<char>(platform::kPathListSeparator)) != std::string::npos ||
      (plan.path.find('"') != std::string::npos && plan.path.find('\'') != std::string::npos)) {
    logMessage("No class data archive: the runtime cannot take the path of the temporary folder %s\n",
               folder.c_str());
    return {};
  }
  if (platform::isOwnPrivateFile(plan.path.c_str())) {
    if (sealIntact(plan.path)) {
      plan.mode = ClassArchivePlan::Mode::use;
      logMessage("Using the class data archive %s\n", plan.path.c_str());
      return plan;
    }
    logMessage("The class data archive %s is damaged or cut short; it is deleted\n", plan.path.c_str());
    if (!platform::removeFile(plan.path.c_str())) {
      logMessage("The damaged class data archive %s cannot be deleted; the plug-in starts without one\n",
                 plan.path.c_str());
      return plan;
    }
  } else if (platform::pathExists(plan.path.c_str())) {
    logMessage(
        "Not using the class data archive %s: it is not this user's own file, or others may change it. "
        "Delete it, or set TEMP to a folder of your own\n",
        plan.path.c_str());
    return plan;
  }
  if (const char* refusal = recordingRefusal(runtimeLibraryPath, conditions)) {
    logMessage("No class data archive is recorded at this start: %s\n", refusal);
    return plan;
  }
  plan.mode = ClassArchivePlan::Mode::record;
  logMessage("No class data archive yet; this start-up is recorded for %s\n", plan.path.c_str());
  return plan;
}

void writeClassArchive(JNIEnv* env, ClassArchivePlan& plan) {
  if (plan.mode != ClassArchivePlan::Mode::record) return;
  plan.mode = ClassArchivePlan::Mode::none;
  const auto started = std::chrono::steady_clock::now();
  const std::string folder = plan.path.substr(0, plan.path.rfind(platform::kPathSeparator));
  std::optional<uint64_t> freeSpace = platform::freeDiskSpace(folder.c_str());
  if (!freeSpace || *freeSpace < kMinimumFreeSpace) {
    logMessage("Not writing the class data archive %s: its disk has less than %llu MB free\n",
               plan.path.c_str(), static_cast<unsigned long long>(kMinimumFreeSpace >> 20));
    return;
  }
  // The runtime writes into a folder of this user's own, so that nothing another user put in the shared
  // folder is written through; the sealed copy then takes the archive's name in one step.
  std::optional<std::string> privateFolder =
      platform::createPrivateFolder(folder + platform::kPathSeparator + "xplug-archive-");
  if (!privateFolder) {
    logMessage("Could not write the class data archive %s: no private folder could be made beside it\n",
               plan.path.c_str());
    return;
  }
  const std::string dumpPath = *privateFolder + platform::kPathSeparator + kDumpFileName;
  const std::string sealedPath = *privateFolder + platform::kPathSeparator + kSealedFileName;
  linkLoadedClasses(env, plan.path);
  bool written = requestDynamicDump(env, dumpPath, plan.path);
  if (written && !sealCopy(dumpPath, sealedPath)) {
    logMessage("Could not write the class data archive %s: the copy in %s failed\n", plan.path.c_str(),
               privateFolder->c_str());
    written = false;
  }
  if (written && !platform::moveFile(sealedPath.c_str(), plan.path.c_str())) {
    logMessage("Could not write the class data archive %s: the written archive could not be moved there\n",
               plan.path.c_str());
    written = false;
  }
  // What the writing left in the private folder goes, and the folder with it.
  platform::removeFile(dumpPath.c_str());
  platform::removeFile(sealedPath.c_str());
  if (!platform::removeFolder(privateFolder->c_str())) {
    logMessage("Could not delete %s, the folder the class data archive was written in\n",
               privateFolder->c_str());
  }
  if (written) {
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    logMessage("Wrote the class data archive %s in %lld ms; later starts use it\n", plan.path.c_str(),
               static_cast<long long>(spent.count()));
  }
}

}  // namespace xplug
