/*
 * Helpers that the benchmark programs share: a monotonic clock, a one-number span file that a
 * probe writes and its parent reads, the resident memory from /proc, JNI loading of one class from
 * a jar through a URLClassLoader, and aligned target lines.
 */
#include "bench_support.h"

#include "platform/platform.h"

#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <fstream>

namespace xplug::bench {

int64_t nowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool writeSpan(const std::string& path, int64_t nanoseconds) {
  std::ofstream out(path, std::ios::trunc);
  out << nanoseconds << '\n';
  out.close();
  // The stream state is read after close, so a failed open, write or flush all give false.
  return static_cast<bool>(out);
}

std::optional<int64_t> readSpan(const std::string& path) {
  std::ifstream in(path);
  int64_t nanoseconds = 0;
  // A missing file, a non-number, or a span of zero or less all count as no span.
  if (!(in >> nanoseconds) || nanoseconds <= 0) return std::nullopt;
  return nanoseconds;
}

int64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t sizePages = 0;
  int64_t residentPages = 0;
  // statm gives the total size first and the resident set second, both in pages; for example, 2500
  // resident pages of 4096 bytes give 10,240,000 bytes.
  if (!(statm >> sizePages >> residentPages)) return 0;
  return residentPages * static_cast<int64_t>(::sysconf(_SC_PAGESIZE));
}

namespace {

// True, with the exception printed and cleared, when the last JNI call threw.
bool threw(JNIEnv* env) {
  if (!env->ExceptionCheck()) return false;
  env->ExceptionDescribe();
  env->ExceptionClear();
  return true;
}

}  // namespace

jclass loadClassFromJar(JNIEnv* env, const std::string& jarPath, const char* className) {
  // The frame of 16 covers the eight local references made below; PopLocalFrame frees all of them
  // and keeps only found, as a new local reference in the caller's frame.
  if (env->PushLocalFrame(16) != 0) {
    threw(env);
    return nullptr;
  }
  jobject found = nullptr;
  // The do/while(false) lets each failing step break out to the single PopLocalFrame.
  do {
    jclass urlClass = env->FindClass("java/net/URL");
    if (threw(env) || urlClass == nullptr) break;
    jmethodID urlInit = env->GetMethodID(urlClass, "<init>", "(Ljava/lang/String;)V");
    if (threw(env) || urlInit == nullptr) break;
    jstring urlText = env->NewStringUTF((std::string(platform::kArchiveUrlPrefix) + jarPath).c_str());
    if (threw(env) || urlText == nullptr) break;
    jobject url = env->NewObject(urlClass, urlInit, urlText);
    if (threw(env) || url == nullptr) break;
    jobjectArray urls = env->NewObjectArray(1, urlClass, url);
    if (threw(env) || urls == nullptr) break;

    jclass loaderClass = env->FindClass("java/net/URLClassLoader");
    if (threw(env) || loaderClass == nullptr) break;
    jmethodID loaderInit = env->GetMethodID(loaderClass, "<init>", "([Ljava/net/URL;)V");
    if (threw(env) || loaderInit == nullptr) break;
    // The URL[] constructor makes the system class loader the new loader's parent.
    jobject loader = env->NewObject(loaderClass, loaderInit, urls);
    if (threw(env) || loader == nullptr) break;
    jmethodID loadClass = env->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
    if (threw(env) || loadClass == nullptr) break;
    jstring name = env->NewStringUTF(className);
    if (threw(env) || name == nullptr) break;
    found = env->CallObjectMethod(loader, loadClass, name);
    // found is cleared after an exception, so PopLocalFrame gives null.
    if (threw(env)) found = nullptr;
  } while (false);
  return static_cast<jclass>(env->PopLocalFrame(found));
}

std::string formatted(const char* format, ...) {
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  // Output longer than 255 characters is cut off, and the buffer always ends with a terminator.
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

void printTarget(const char* what, bool met, const std::string& detail, int width) {
  // MISS is four characters, so %-5s pads it to line up with MET, and %-*s pads what to width
  // columns.
  std::printf("  %-5s %-*s %s\n", met ? "MET" : "MISS", width, what, detail.c_str());
}

std::optional<double> valueNamed(const std::map<std::string, double>& values, const std::string& name) {
  auto found = values.find(name);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

}  // namespace xplug::bench
