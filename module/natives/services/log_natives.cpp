// The log native of com.kelvo.xplug.PluginBridge: the bridge's lines reach the log file through the
// module's writer, so that one lock and one size limit hold for both writers of the shared file.
#include <jni.h>

#include <string>

#include "log/plugin_log.h"
#include "natives/jni_declarations.h"
#include "natives/values/java_arguments.h"
#include "natives/values/native_edge.h"

using namespace xplug;

extern "C" {

// Appends a whole entry (the bridge's UTF-8 bytes, line ends included) to the log file at `path`.
// Returns 0, or the C library's error number when it could not be written.
JNIEXPORT jint JNICALL Java_com_kelvo_xplug_PluginBridge__1appendToLog(JNIEnv* env, jclass, jstring path,
                                                                       jbyteArray entry) {
  return nativeEdge(env, [&]() -> jint {
    const std::u16string file = javaStringUnits(env, path);
    const jsize length = checkArrayRange(env, entry, 0, 0);
    std::string bytes(static_cast<size_t>(length), '\0');
    copyFromJavaArray(env, entry, 0, length, bytes.data());
    return appendToLogFile(file, bytes);
  });
}

}  // extern "C"
