/*
 * Defines the process-wide session, maps start-up error numbers to fixed texts, and looks a
 * runtime library's invocation functions up.
 */
#include "jvm/jvm_session.h"

namespace xplug {

NeverDestroyed<JvmSession> jvmSession;

const char* javaMissingMessage(int errorNumber) {
  if (errorNumber < 1 || errorNumber > 8) return nullptr;
  // Number 1 is entry 0, so 8 gives entry 7.
  return platform::kJavaMissingMessages[errorNumber - 1];
}

JavaRuntimeEntryPoints findRuntimeEntryPoints(platform::LibraryHandle library) {
  JavaRuntimeEntryPoints entryPoints;
  if (library == nullptr) return entryPoints;
  // A missing symbol leaves its pointer null.
  entryPoints.createJavaVM =
      reinterpret_cast<decltype(entryPoints.createJavaVM)>(platform::findSymbol(library, "JNI_CreateJavaVM"));
  entryPoints.getCreatedJavaVMs = reinterpret_cast<decltype(entryPoints.getCreatedJavaVMs)>(
      platform::findSymbol(library, "JNI_GetCreatedJavaVMs"));
  return entryPoints;
}

}  // namespace xplug
