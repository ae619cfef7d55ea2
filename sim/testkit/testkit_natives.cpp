// The natives of the test kit's HostNatives class: a simulated FileMaker host for a Java test's own VM.
// The kit calls them from the test's thread, which plays FileMaker's; the host driver and the module
// it loads live until the process ends. Values cross as handles, the addresses of the host's objects.
#include <dlfcn.h>
#include <jni.h>
#include <stdlib.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "com_kelvo_xplug_testing_HostNatives.h"
#include "fmsim/calculation.h"
#include "fmsim/desktop_setup.h"
#include "fmsim/host_driver.h"
#include "fmsim/test_support.h"
#include "fmsim/values.h"
#include "jar_writer.h"
#include "pack_module.h"

namespace {

namespace fs = std::filesystem;

// What call() answers when no function has the name: outside every 16-bit error code.
constexpr jint kNoSuchFunction = com_kelvo_xplug_testing_HostNatives_NO_SUCH_FUNCTION;

// A Java exception is pending; the native returns at once and Java sees it.
struct JavaExceptionPending {};

// A failure that becomes a Java exception of the class named.
struct JavaFailure : std::runtime_error {
  // Carries the Java exception class, as a JNI class name such as
  // "java/lang/NullPointerException", alongside the message that atEdge hands to ThrowNew.
  JavaFailure(const char* className, const std::string& message)
      : std::runtime_error(message), javaClass(className) {}
  const char* javaClass;
};

// The one driver in the process, made by the first load call and kept after a failed load so a
// later call can try again; HostDriver's constructor makes it the driver that script starts reach.
std::unique_ptr<fmsim::HostDriver> hostDriver;

// Turns a Java exception left by a JNI call into a C++ throw, so the body stops at once and atEdge
// returns its fallback with that exception still pending.
void checkJava(JNIEnv* env) {
  if (env->ExceptionCheck()) throw JavaExceptionPending{};
}

void throwJava(JNIEnv* env, const char* javaClass, const char* message) noexcept {
  // An exception already pending is kept and this one dropped, so Java sees the first failure.
  if (env->ExceptionCheck()) return;
  jclass type = env->FindClass(javaClass);
  if (type == nullptr) return;  // FindClass left its own exception pending
  env->ThrowNew(type, message);
  // Releases the class reference so a native that fails over and over does not pile up local
  // references.
  env->DeleteLocalRef(type);
}

// Every native runs its body here: no C++ exception crosses into the VM; each becomes a pending Java
// exception and the native returns `fallback`.
template <typename Result, typename Body>
Result atEdge(JNIEnv* env, Result fallback, Body&& body) noexcept {
  try {
    // A JavaExceptionPending ends up in the empty handler: the exception that checkJava found
    // stays pending, and the VM discards the returned fallback because an exception is pending.
    return body();
  } catch (const JavaExceptionPending&) {
  } catch (const JavaFailure& failure) {
    // JavaFailure is caught before std::exception, which it derives from through runtime_error; in
    // the other order it would always become an IllegalStateException and lose the class it names.
    throwJava(env, failure.javaClass, failure.what());
  } catch (const std::bad_alloc&) {
    // Thrown by the make natives and by CallEnvironment and OwnedVector when the host hands back
    // null, as well as by failed allocations.
    throwJava(env, "java/lang/OutOfMemoryError", "The simulated host ran out of memory");
  } catch (const std::exception& failure) {
    throwJava(env, "java/lang/IllegalStateException", failure.what());
  } catch (...) {
    throwJava(env, "java/lang/IllegalStateException", "The simulated host failed");
  }
  return fallback;
}

template <typename Body>
void atEdgeVoid(JNIEnv* env, Body&& body) noexcept {
  // Gives void bodies the same catch ladder by wrapping them in a body that returns 0, a value
  // nobody reads.
  atEdge(env, 0, [&] {
    body();
    return 0;
  });
}

// Every native that drives the module goes through here, so a call before a successful load fails
// with an IllegalStateException instead of using a null entry point.
fmsim::HostDriver& driver() {
  if (!hostDriver || !hostDriver->loaded()) {
    throw JavaFailure("java/lang/IllegalStateException", "No plug-in module is loaded");
  }
  return *hostDriver;
}

// ---- Handles: a host object's address in a Java long, and back.
jlong toHandle(const void* object) {
  // A pointer and a jlong round-trip through uintptr_t, so 0 stands for a null object; the make
  // natives also answer 0 when they fail.
  return static_cast<jlong>(reinterpret_cast<uintptr_t>(object));
}
// The handle is taken as it stands: it has to be one a make native returned and deleteData has not
// yet deleted.
FmxData* dataOf(jlong handle) {
  return reinterpret_cast<FmxData*>(static_cast<uintptr_t>(handle));
}

// ---- Java values.
std::u16string unitsOf(JNIEnv* env, jstring text) {
  // A null Java string becomes a NullPointerException here rather than reaching GetStringLength.
  if (text == nullptr) throw JavaFailure("java/lang/NullPointerException", "a text is null");
  const jsize length = env->GetStringLength(text);
  // The string is sized first and filled in place with exactly `length` UTF-16 units, so no
  // terminator is copied; an empty Java string gives an empty result.
  std::u16string units(static_cast<size_t>(length), u'\0');
  static_assert(sizeof(jchar) == sizeof(char16_t));
  env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(units.data()));
  checkJava(env);
  return units;
}

std::string utf8Of(JNIEnv* env, jstring text) {
  return fmsim::utf16ToUtf8(unitsOf(env, text));
}

// NewString answers null with an OutOfMemoryError pending when it cannot allocate, which checkJava
// turns into an immediate return.
jstring newString(JNIEnv* env, std::u16string_view units) {
  jstring text =
      env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
  checkJava(env);
  return text;
}

jstring newStringFromUtf8(JNIEnv* env, std::string_view utf8) {
  return newString(env, fmsim::utf8ToUtf16(utf8));
}

// Builds a String[] of the same length, each element set from the matching text; an empty vector
// gives a zero-length array.
jobjectArray newStringArray(JNIEnv* env, const std::vector<std::u16string>& texts) {
  jclass stringClass = env->FindClass("java/lang/String");
  checkJava(env);
  jobjectArray array = env->NewObjectArray(static_cast<jsize>(texts.size()), stringClass, nullptr);
  // The class reference is only needed to make the array, so it is released before the failure
  // check and is never left behind.
  env->DeleteLocalRef(stringClass);
  checkJava(env);
  for (size_t i = 0; i < texts.size(); ++i) {
    jstring text = newString(env, texts[i]);
    env->SetObjectArrayElement(array, static_cast<jsize>(i), text);
    // Each element's local reference is dropped as soon as the array holds it, so a long list does
    // not fill the local reference table.
    env->DeleteLocalRef(text);
    checkJava(env);
  }
  return array;
}

// Copies all of `values` into a new int[] of the same length.
jintArray newIntArray(JNIEnv* env, const std::vector<jint>& values) {
  jintArray array = env->NewIntArray(static_cast<jsize>(values.size()));
  checkJava(env);
  env->SetIntArrayRegion(array, 0, static_cast<jsize>(values.size()), values.data());
  checkJava(env);
  return array;
}

// Copies the whole Java array into a vector; each of these copy helpers rejects a null array with
// a NullPointerException.
std::vector<jint> intsOf(JNIEnv* env, jintArray array) {
  if (array == nullptr) throw JavaFailure("java/lang/NullPointerException", "an array is null");
  std::vector<jint> values(static_cast<size_t>(env->GetArrayLength(array)));
  env->GetIntArrayRegion(array, 0, static_cast<jsize>(values.size()), values.data());
  checkJava(env);
  return values;
}

std::vector<jlong> longsOf(JNIEnv* env, jlongArray array) {
  if (array == nullptr) throw JavaFailure("java/lang/NullPointerException", "an array is null");
  std::vector<jlong> values(static_cast<size_t>(env->GetArrayLength(array)));
  env->GetLongArrayRegion(array, 0, static_cast<jsize>(values.size()), values.data());
  checkJava(env);
  return values;
}

std::vector<uint8_t> bytesOf(JNIEnv* env, jbyteArray array) {
  if (array == nullptr) throw JavaFailure("java/lang/NullPointerException", "a stream's bytes are null");
  std::vector<uint8_t> bytes(static_cast<size_t>(env->GetArrayLength(array)));
  env->GetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<jbyte*>(bytes.data()));
  checkJava(env);
  return bytes;
}

// Four ints per style: font, face, size, RGBA color with red in the high byte.
fmsim::CharStyle styleOf(const jint* packed) {
  // The color is made unsigned before shifting so that a red of 0x80 or more, which makes the jint
  // negative, still splits cleanly: 0xFF800040 gives red 0xFF, green 0x80, blue 0x00, alpha 0x40.
  const auto color = static_cast<uint32_t>(packed[3]);
  // Font, face and size keep only their low 16 bits.
  return fmsim::CharStyle{static_cast<uint16_t>(packed[0]),  static_cast<uint16_t>(packed[1]),
                          static_cast<uint16_t>(packed[2]),  static_cast<uint8_t>(color >> 24),
                          static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8),
                          static_cast<uint8_t>(color)};
}

// The reverse of styleOf: appends four ints per style, so textStyles returns what makeText takes.
void packStyle(const fmsim::CharStyle& style, std::vector<jint>& packed) {
  packed.push_back(style.font);
  packed.push_back(style.face);
  packed.push_back(style.size);
  // Red 0xFF, green 0x80, blue 0x00, alpha 0x40 packs to 0xFF800040, which reads as a negative
  // jint in Java.
  packed.push_back(static_cast<jint>((static_cast<uint32_t>(style.red) << 24) |
                                     (static_cast<uint32_t>(style.green) << 16) |
                                     (static_cast<uint32_t>(style.blue) << 8) | style.alpha));
}

// An expression environment filled with the host's current context, as FileMaker hands one to a
// function call or an evaluation.
class CallEnvironment {
 public:
  // Filled by fmsimCurrentEnvironment, the same function the driver hands the module as
  // cCurrentEnv, so a test's call sees the context the module would query itself.
  CallEnvironment() : env_(fmsim::makeExprEnv()) {
    // A null environment becomes a bad_alloc, which atEdge reports as an OutOfMemoryError.
    if (env_ == nullptr) throw std::bad_alloc();
    fmsim::fmsimCurrentEnvironment(env_);
  }
  // The environment lives only as long as the call or evaluation that owns it.
  ~CallEnvironment() { fmsim::deleteExprEnv(env_); }
  CallEnvironment(const CallEnvironment&) = delete;
  CallEnvironment& operator=(const CallEnvironment&) = delete;
  const FmxExprEnv* get() const { return env_; }

 private:
  FmxExprEnv* env_;
};

// A parameter vector that owns the values it was given.
class OwnedVector {
 public:
  // Once made, the vector is responsible for the values; deleteDataVect in the destructor releases
  // them when the native ends, whether the body returns or throws.
  explicit OwnedVector(const std::vector<FmxData*>& values) : vector_(fmsim::makeDataVect(values)) {
    if (vector_ == nullptr) throw std::bad_alloc();
  }
  ~OwnedVector() { fmsim::deleteDataVect(vector_); }
  OwnedVector(const OwnedVector&) = delete;
  OwnedVector& operator=(const OwnedVector&) = delete;
  const FmxDataVect* get() const { return vector_; }

 private:
  FmxDataVect* vector_;
};

// Maps each handle to its host object in order, with no check of its own.
std::vector<FmxData*> dataOf(const std::vector<jlong>& handles) {
  std::vector<FmxData*> values;
  values.reserve(handles.size());
  for (jlong handle : handles) values.push_back(dataOf(handle));
  return values;
}

}  // namespace

extern "C" {

// Answers null when the module is loaded, or the reason as a Java string when it cannot be; only a
// bad argument or an unexpected failure becomes an exception.
JNIEXPORT jstring JNICALL Java_com_kelvo_xplug_testing_HostNatives_load(JNIEnv* env, jclass,
                                                                        jstring modulePath, jstring javaHome,
                                                                        jstring documents, jstring appData,
                                                                        jstring temp) {
  return atEdge(env, jstring{}, [&]() -> jstring {
    const std::string module = utf8Of(env, modulePath);
    const std::string tempFolder = utf8Of(env, temp);
    // A folder that cannot be made throws filesystem_error, which atEdge reports as an
    // IllegalStateException.
    fs::create_directories(tempFolder);
    // The module copies its jar to the temporary folder and writes its temp log there.
    setenv("TEMP", tempFolder.c_str(), 1);
    // The folders and the runtime are registered on every call, before the already-loaded check,
    // so a repeated load still sets them again.
    fmsim::registerDocumentsFolder(utf8Of(env, documents));
    fmsim::registerCommonAppData(utf8Of(env, appData));
    std::string error;
    // The runtime of the test's own VM, which the module finds running.
    if (!fmsim::registerJavaRuntime(utf8Of(env, javaHome), error)) return newStringFromUtf8(env, error);
    if (!hostDriver) hostDriver = std::make_unique<fmsim::HostDriver>();
    if (hostDriver->loaded()) {
      // Loading the same path again succeeds without loading anything; another path is refused
      // because the driver never unloads the module it holds.
      if (hostDriver->modulePath() == module) return nullptr;
      return newStringFromUtf8(env, "The process holds the module " + hostDriver->modulePath() + " already");
    }
    if (!hostDriver->load(module, error)) return newStringFromUtf8(env, error);
    return nullptr;
  });
}

// Finds this library's own file with dladdr on one of its functions, then looks for the module
// image in the same folder.
JNIEXPORT jstring JNICALL Java_com_kelvo_xplug_testing_HostNatives_moduleImage(JNIEnv* env, jclass) {
  return atEdge(env, jstring{}, [&] {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&Java_com_kelvo_xplug_testing_HostNatives_moduleImage), &self) == 0 ||
        self.dli_fname == nullptr) {
      throw JavaFailure("java/lang/IllegalStateException", "The test kit's library cannot find its own file");
    }
    // Beside the library in a build's output; in its target's folder in an installed kit.
    const fs::path folder = fs::path(self.dli_fname).parent_path();
    fs::path image = folder / XPLUG_MODULE_IMAGE_NAME;
    std::error_code ignored;
    // The kit path is used without checking that it exists; the caller finds out when it opens the
    // file.
    if (!fs::exists(image, ignored)) image = folder / XPLUG_MODULE_IMAGE_KIT_PATH;
    return newStringFromUtf8(env, image.string());
  });
}

// Writes a jar with the given manifest and packs it into the image at `output`; null means done, a
// string is the reason it could not be done.
JNIEXPORT jstring JNICALL Java_com_kelvo_xplug_testing_HostNatives_packManifest(JNIEnv* env, jclass,
                                                                                jstring image, jstring jar,
                                                                                jstring output,
                                                                                jobjectArray manifest) {
  return atEdge(env, jstring{}, [&]() -> jstring {
    if (manifest == nullptr) throw JavaFailure("java/lang/NullPointerException", "the manifest is null");
    xplug::tools::JarContents contents;
    const jsize count = env->GetArrayLength(manifest);
    // The manifest is flattened key, value, key, value; a trailing odd element is skipped, so 5
    // elements give 2 entries.
    for (jsize i = 0; i + 1 < count; i += 2) {
      auto key = static_cast<jstring>(env->GetObjectArrayElement(manifest, i));
      checkJava(env);
      auto value = static_cast<jstring>(env->GetObjectArrayElement(manifest, i + 1));
      checkJava(env);
      contents.manifest.push_back({utf8Of(env, key), utf8Of(env, value)});
      // Each pair's references are released inside the loop so a long manifest does not fill the
      // local reference table.
      env->DeleteLocalRef(key);
      env->DeleteLocalRef(value);
    }
    const std::string jarPath = utf8Of(env, jar);
    // The jar is written first, because packModule reads it from jarPath.
    xplug::tools::JarOutcome written = xplug::tools::writeJar(jarPath, contents);
    if (!written.ok) return newStringFromUtf8(env, written.error);
    // The image's own record gives the offset; an image without one is packed at this build's.
    const std::string imagePath = utf8Of(env, image);
    const xplug::tools::ImageOffset offset =
        xplug::tools::settleOffset(imagePath, std::nullopt, XPLUG_ATTACHED_JAR_OFFSET);
    if (!offset.ok) return newStringFromUtf8(env, offset.error);
    xplug::tools::PackOutcome packed =
        xplug::tools::packModule(imagePath, jarPath, utf8Of(env, output), offset.offset, offset.origin);
    return packed.ok ? nullptr : newStringFromUtf8(env, packed.error);
  });
}

JNIEXPORT jstring JNICALL Java_com_kelvo_xplug_testing_HostNatives_pluginString(JNIEnv* env, jclass,
                                                                                jint id) {
  // The id keeps only its low 8 bits, so 256 asks for string 0.
  return atEdge(env, jstring{}, [&] { return newString(env, driver().getString(static_cast<uint8_t>(id))); });
}

JNIEXPORT jint JNICALL Java_com_kelvo_xplug_testing_HostNatives_startup(JNIEnv* env, jclass, jint appType) {
  // The module's 16-bit answer widens to a jint; -1 comes back only when the call could not be
  // made.
  return atEdge(env, jint{-1}, [&] { return jint{driver().startup(static_cast<uint8_t>(appType))}; });
}

JNIEXPORT void JNICALL Java_com_kelvo_xplug_testing_HostNatives_idle(JNIEnv* env, jclass) {
  atEdgeVoid(env, [&] { driver().idle(); });
}

JNIEXPORT void JNICALL Java_com_kelvo_xplug_testing_HostNatives_shutdown(JNIEnv* env, jclass) {
  // The driver's shutdown also records the objects the plug-in still holds as leaked, so
  // takeMisuse can report them after this call.
  atEdgeVoid(env, [&] { driver().shutdown(); });
}

JNIEXPORT jobjectArray JNICALL Java_com_kelvo_xplug_testing_HostNatives_takeMisuse(JNIEnv* env, jclass) {
  // Each dead-object report becomes one Java string in the formatted text the host gives it.
  return atEdge(env, jobjectArray{}, [&] {
    std::vector<std::u16string> reports;
    for (const fmsim::DeadObjectReport& report : fmsim::takeDeadObjectReports()) {
      reports.push_back(fmsim::utf8ToUtf16(fmsim::formatDeadObjectReport(report)));
    }
    return newStringArray(env, reports);
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_kelvo_xplug_testing_HostNatives_scriptStarts(JNIEnv* env, jclass) {
  return atEdge(env, jobjectArray{}, [&] {
    std::vector<std::u16string> starts;
    for (const fmsim::ScriptStart& start : driver().scriptStarts()) {
      // One line per script start, as "file / script", with " (parameter)" added when a parameter
      // was given: "Orders / Import (42)".
      std::u16string line = start.file + u" / " + start.script;
      if (start.parameter) line += u" (" + *start.parameter + u")";
      starts.push_back(std::move(line));
    }
    return newStringArray(env, starts);
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_kelvo_xplug_testing_HostNatives_functionNames(JNIEnv* env, jclass) {
  // Does not go through driver(), so it works without a loaded module and then lists whatever
  // functions are registered.
  return atEdge(env, jobjectArray{}, [&] {
    std::vector<std::u16string> names;
    for (const fmsim::RegisteredFunction& function : fmsim::registeredFunctions())
      names.push_back(function.name);
    return newStringArray(env, names);
  });
}

JNIEXPORT jstring JNICALL Java_com_kelvo_xplug_testing_HostNatives_errorMessage(JNIEnv* env, jclass,
                                                                                jint code) {
  // The code keeps only its low 16 bits.
  return atEdge(env, jstring{},
                [&] { return newStringFromUtf8(env, fmsim::calcErrorMessage(static_cast<int16_t>(code))); });
}

JNIEXPORT jint JNICALL Java_com_kelvo_xplug_testing_HostNatives_call(JNIEnv* env, jclass, jstring name,
                                                                     jlongArray arguments, jlong result) {
  return atEdge(env, jint{-1}, [&]() -> jint {
    // The vector takes the arguments over, so it is made before anything else can fail.
    OwnedVector parameters(dataOf(longsOf(env, arguments)));
    const std::u16string wanted = unitsOf(env, name);
    // The first function with exactly the wanted name is called; names are compared unit for unit,
    // so case matters.
    for (const fmsim::RegisteredFunction& function : fmsim::registeredFunctions()) {
      if (function.name != wanted) continue;
      // The calculation engine refuses a call with the wrong number of parameters before the plug-in
      // sees it.
      const auto count = static_cast<int64_t>(env->GetArrayLength(arguments));
      if (count < function.minArgs) return fmsim::kCalcTooFewParameters;
      // A negative maxArgs means no upper bound; with minArgs 1 and maxArgs 2, three arguments
      // give kCalcTooManyParameters and the plug-in is not called.
      if (function.maxArgs >= 0 && count > function.maxArgs) return fmsim::kCalcTooManyParameters;
      CallEnvironment callEnvironment;
      // The function writes its value into the object behind `result`, and its error code becomes
      // the native's answer.
      return fmsim::callFunction(function, callEnvironment.get(), parameters.get(), dataOf(result));
    }
    // Reached when no registered function has the name; the vector still frees the arguments on
    // the way out.
    return kNoSuchFunction;
  });
}

JNIEXPORT jint JNICALL Java_com_kelvo_xplug_testing_HostNatives_evaluate(JNIEnv* env, jclass,
                                                                         jstring calculation, jlong result) {
  return atEdge(env, jint{-1}, [&] {
    const std::u16string expression = unitsOf(env, calculation);
    CallEnvironment callEnvironment;
    // The evaluation writes its value into the object behind `result` and answers its error code.
    return jint{fmsim::evaluateInto(expression, callEnvironment.get(), dataOf(result))};
  });
}

JNIEXPORT jlong JNICALL Java_com_kelvo_xplug_testing_HostNatives_makeEmpty(JNIEnv* env, jclass) {
  // Each make native hands Java a handle it then owns and has to pass to deleteData; 0 with an
  // exception pending means nothing was made.
  return atEdge(env, jlong{0}, [&] { return toHandle(fmsim::makeEmptyData()); });
}

JNIEXPORT jlong JNICALL Java_com_kelvo_xplug_testing_HostNatives_makeText(JNIEnv* env, jclass, jstring text,
                                                                          jintArray styles) {
  return atEdge(env, jlong{0}, [&] {
    const std::u16string units = unitsOf(env, text);
    const std::vector<jint> packed = intsOf(env, styles);
    std::vector<fmsim::CharStyle> unitStyles;
    // Styles come in groups of four ints; a trailing group of 1 to 3 is skipped, so 10 ints give 2
    // styles.
    for (size_t i = 0; i + 4 <= packed.size(); i += 4) unitStyles.push_back(styleOf(&packed[i]));
    return toHandle(fmsim::makeTextData(units, unitStyles));
  });
}

JNIEXPORT jlong JNICALL Java_com_kelvo_xplug_testing_HostNatives_makeNumber(JNIEnv* env, jclass,
                                                                            jstring decimal) {
  // The number arrives as decimal text, converted from UTF-16 to UTF-8 for the host.
  return atEdge(env, jlong{0}, [&] { return toHandle(fmsim::makeNumberData(utf8Of(env, decimal))); });
}

JNIEXPORT jlong JNICALL Java_com_kelvo_xplug_testing_HostNatives_makeBoolean(JNIEnv* env, jclass,
                                                                             jboolean value) {
  return atEdge(env, jlong{0}, [&] { return toHandle(fmsim::makeBooleanData(value != JNI_FALSE)); });
}

JNIEXPORT jlong JNICALL Java_com_kelvo_xplug_testing_HostNatives_makeDate(JNIEnv* env, jclass, jint year,
                                                                          jint month, jint day) {
  return atEdge(env, jlong{0}, [&] { return toHandle(fmsim::makeDateData(year, month, day)); });
}

JNIEXPORT jlong JNICALL Java_com_kelvo_xplug_testing_HostNatives_makeTime(JNIEnv* env, jclass, jlong hour,
                                                                          jint minute, jint second) {
  return atEdge(env, jlong{0}, [&] { return toHandle(fmsim::makeTimeData(hour, minute, second)); });
}

JNIEXPORT jlong JNICALL Java_com_kelvo_xplug_testing_HostNatives_makeTimeStamp(JNIEnv* env, jclass, jint year,
                                                                               jint month, jint day,
                                                                               jlong hour, jint minute,
                                                                               jint second) {
  return atEdge(env, jlong{0},
                [&] { return toHandle(fmsim::makeTimeStampData(year, month, day, hour, minute, second)); });
}

JNIEXPORT jlong JNICALL Java_com_kelvo_xplug_testing_HostNatives_makeContainer(JNIEnv* env, jclass,
                                                                               jintArray types,
                                                                               jobjectArray streams) {
  return atEdge(env, jlong{0}, [&] {
    const std::vector<jint> typeCodes = intsOf(env, types);
    // Types and byte arrays pair up by index, so a null streams array or a count that differs from
    // the types is refused before anything is copied.
    if (streams == nullptr || env->GetArrayLength(streams) != static_cast<jsize>(typeCodes.size())) {
      throw JavaFailure("java/lang/IllegalArgumentException", "one byte array per stream type");
    }
    std::vector<fmsim::Stream> contents;
    for (size_t i = 0; i < typeCodes.size(); ++i) {
      auto bytes = static_cast<jbyteArray>(env->GetObjectArrayElement(streams, static_cast<jsize>(i)));
      checkJava(env);
      // The bytes are copied, so the Java array can change afterwards without touching the
      // container.
      std::vector<uint8_t> copied = bytesOf(env, bytes);
      env->DeleteLocalRef(bytes);
      contents.push_back(fmsim::Stream{static_cast<uint32_t>(typeCodes[i]), std::move(copied)});
    }
    return toHandle(fmsim::makeContainerData(contents));
  });
}

JNIEXPORT void JNICALL Java_com_kelvo_xplug_testing_HostNatives_deleteData(JNIEnv* env, jclass, jlong data) {
  // After this call the handle is dead and has to reach no other native.
  atEdgeVoid(env, [&] { fmsim::deleteData(dataOf(data)); });
}

JNIEXPORT jint JNICALL Java_com_kelvo_xplug_testing_HostNatives_nativeType(JNIEnv* env, jclass, jlong data) {
  // 0 is also the answer when the native fails, with an exception pending.
  return atEdge(env, jint{0}, [&] { return jint{fmsim::nativeType(dataOf(data))}; });
}

JNIEXPORT jstring JNICALL Java_com_kelvo_xplug_testing_HostNatives_text(JNIEnv* env, jclass, jlong data) {
  return atEdge(env, jstring{}, [&] { return newString(env, fmsim::textUnits(dataOf(data))); });
}

JNIEXPORT jintArray JNICALL Java_com_kelvo_xplug_testing_HostNatives_textStyles(JNIEnv* env, jclass,
                                                                                jlong data) {
  return atEdge(env, jintArray{}, [&] {
    std::vector<jint> packed;
    // Four ints per style, in the order textStyles gives them.
    for (const fmsim::CharStyle& style : fmsim::textStyles(dataOf(data))) packStyle(style, packed);
    return newIntArray(env, packed);
  });
}

JNIEXPORT jstring JNICALL Java_com_kelvo_xplug_testing_HostNatives_numberText(JNIEnv* env, jclass,
                                                                              jlong data) {
  return atEdge(env, jstring{}, [&] { return newStringFromUtf8(env, fmsim::numberText(dataOf(data))); });
}

JNIEXPORT jstring JNICALL Java_com_kelvo_xplug_testing_HostNatives_displayText(JNIEnv* env, jclass,
                                                                               jlong data) {
  return atEdge(env, jstring{}, [&] { return newStringFromUtf8(env, fmsim::displayText(dataOf(data))); });
}

// The stream types in the container's order, so an index into this array selects the same stream
// in streamBytes.
JNIEXPORT jintArray JNICALL Java_com_kelvo_xplug_testing_HostNatives_streamTypes(JNIEnv* env, jclass,
                                                                                 jlong data) {
  return atEdge(env, jintArray{}, [&] {
    std::vector<jint> types;
    for (const fmsim::Stream& stream : fmsim::containerStreams(dataOf(data))) {
      types.push_back(static_cast<jint>(stream.type));
    }
    return newIntArray(env, types);
  });
}

JNIEXPORT jbyteArray JNICALL Java_com_kelvo_xplug_testing_HostNatives_streamBytes(JNIEnv* env, jclass,
                                                                                  jlong data, jint index) {
  return atEdge(env, jbyteArray{}, [&] {
    // All streams are copied to pick one, and the index is checked against their count: with 2
    // streams, index 2 gives "no stream 2".
    const std::vector<fmsim::Stream> streams = fmsim::containerStreams(dataOf(data));
    if (index < 0 || static_cast<size_t>(index) >= streams.size()) {
      throw JavaFailure("java/lang/IndexOutOfBoundsException", "no stream " + std::to_string(index));
    }
    const fmsim::StreamBytes& bytes = streams[static_cast<size_t>(index)].bytes;
    jbyteArray array = env->NewByteArray(static_cast<jsize>(bytes.size()));
    checkJava(env);
    // The bytes go into a new Java array of the stream's size; an empty stream gives a zero-length
    // array.
    env->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()),
                            reinterpret_cast<const jbyte*>(bytes.data()));
    checkJava(env);
    return array;
  });
}

}  // extern "C"
