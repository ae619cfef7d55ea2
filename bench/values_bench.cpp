// Big values through the relay: a text of 1 Ki, 64 Ki, 1 Mi and 16 Mi characters into XPEx_Echo and back
// out, and a container of 1 MiB and 64 MiB into XPEx_CopyContainer, which reads every stream into Java and
// writes it back. Each is weighed against what it cannot avoid: the host's own operations for a value of
// that size and a bare JNI transfer of the same bytes into Java and out again. The peak extra memory of
// one round trip is taken in a fresh process per case (this program started again as a probe), from the
// kernel's high-water mark of the resident set. Run by scripts/bench; single-threaded.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <jni.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench_host.h"
#include "bench_support.h"
#include "fmsim/calculation.h"
#include "fmsim/desktop_setup.h"
#include "fmsim/host_driver.h"
#include "fmsim/values.h"
#include "fmx/fmx_calls.h"
#include "simdesktop/windows.h"

extern char** environ;

namespace xplug::bench {
namespace {

namespace fs = std::filesystem;

constexpr char kBaselineClass[] = "com.kelvo.xplug.bench.BaselineBridge";
constexpr int kRepetitions = 5;
constexpr double kTimeRatio = 1.3;
constexpr double kMemoryRatio = 3.0;
constexpr char kProbeOption[] = "--memory-probe=";

enum class Kind { text, container };

struct ValueCase {
  const char* name;
  Kind kind;
  std::size_t size;  // characters of a text, bytes of a container

  // What the value takes in the host: two bytes per UTF-16 unit of a text, a container's bytes.
  std::size_t hostBytes() const { return kind == Kind::text ? size * 2 : size; }
};

const std::vector<ValueCase>& valueCases() {
  static const std::vector<ValueCase> cases = {
      {"text_1K", Kind::text, std::size_t{1} << 10},
      {"text_64K", Kind::text, std::size_t{64} << 10},
      {"text_1M", Kind::text, std::size_t{1} << 20},
      {"text_16M", Kind::text, std::size_t{16} << 20},
      {"container_1MB", Kind::container, std::size_t{1} << 20},
      {"container_64MB", Kind::container, std::size_t{64} << 20},
  };
  return cases;
}

// Text of plain letters, as most of what FileMaker holds; a container of one file stream of bytes that
// do not repeat in any short period, and the small name stream FileMaker adds.
std::u16string textOfSize(std::size_t characters) {
  std::u16string text(characters, u'a');
  for (std::size_t i = 0; i < characters; ++i) text[i] = static_cast<char16_t>(u'a' + (i * 7 + i / 26) % 26);
  return text;
}

std::vector<fmsim::Stream> containerOfSize(std::size_t bytes) {
  std::vector<uint8_t> file(bytes);
  uint32_t state = 20261213;
  for (uint8_t& byte : file) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  const std::string name = "value.bin";
  return {{fmsim::fourCharCode("FILE"), std::move(file)},
          {fmsim::fourCharCode("FNAM"), std::vector<uint8_t>(name.begin(), name.end())}};
}

FmxData* makeValue(const ValueCase& c) {
  return c.kind == Kind::text ? fmsim::makeTextData(textOfSize(c.size))
                              : fmsim::makeContainerData(containerOfSize(c.size));
}

struct Session {
  fs::path root;
  fmsim::HostDriver host;
  FmxExprEnv* env = nullptr;
  JNIEnv* jni = nullptr;
  jobject baseline = nullptr;  // global reference, kept for the process's life
  jmethodID baselineDoEcho = nullptr;
  jmethodID baselineDoBytes = nullptr;
  std::string error;
};
Session* session = nullptr;

bool startSession(Session& s) {
  if (!prepareBenchHost("xplug-values", u"FileMaker Pro - Bench", XPLUG_JAVA_HOME, s.root, s.error))
    return false;
  {
    StdoutRedirect quiet(s.root / "module-output.log");
    if (!s.host.load(benchedModule(XPLUG_EXAMPLE_MODULE), s.error)) return false;
    if (s.host.startup(kFmxAppPro) != 0) {
      s.error = "the example plug-in did not start";
      return false;
    }
  }
  s.env = fmsim::makeExprEnv();
  s.jni = moduleVmEnvironment(XPLUG_JAVA_HOME);
  if (s.jni == nullptr) {
    s.error = "no Java environment on the thread that started the module";
    return false;
  }
  return true;
}

// The baseline object, in the same VM; only the benchmarks need it, not the memory probes.
bool makeBaseline(Session& s);

void endSession(Session& s) {
  if (s.env != nullptr) fmsim::deleteExprEnv(s.env);
  {
    StdoutRedirect quiet(s.root / "module-output.log");
    s.host.shutdown();
  }
  std::error_code ignored;
  fs::remove_all(s.root, ignored);
}

fmsim::RegisteredFunction functionFor(Kind kind) {
  const std::u16string name = kind == Kind::text ? u"XPEx_Echo" : u"XPEx_CopyContainer";
  for (const fmsim::RegisteredFunction& function : fmsim::registeredFunctions()) {
    if (function.name == name) return function;
  }
  return {};
}

bool sameValue(const ValueCase& c, const FmxData* result) {
  if (c.kind == Kind::text) return fmsim::textUnits(result) == textOfSize(c.size);
  return fmsim::containerStreams(result) == containerOfSize(c.size);
}

// ---- The three measurements -------------------------------------------------------------------------

// The value into Java and out again through the relay; the answer is checked once, after the loop.
void relayRoundTrip(benchmark::State& state, const ValueCase& c) {
  const fmsim::RegisteredFunction function = functionFor(c.kind);
  if (function.callback == nullptr) {
    state.SkipWithError("the function is not registered");
    return;
  }
  FmxDataVect* parameters = fmsim::makeDataVect({makeValue(c)});
  FmxData* result = fmsim::makeEmptyData();
  int failures = 0;
  for (auto _ : state) {
    if (fmsim::callFunction(function, session->env, parameters, result) != 0) ++failures;
  }
  if (failures > 0 || !sameValue(c, result))
    state.SkipWithError("the round trip failed or changed the value");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(c.hostBytes()));
  fmsim::deleteData(result);
  fmsim::deleteDataVect(parameters);
}

// The host's work for one round trip, in the order the relay and the natives ask for it, with a buffer
// that already exists: the parameter's text read out, a new text made from it and stored as the result;
// for a container, the copy the bridge reads, each stream read out, new container data made from the
// streams and stored as the result.
void hostOperations(benchmark::State& state, const ValueCase& c) {
  FmxDataVect* parameters = fmsim::makeDataVect({makeValue(c)});
  FmxData* result = fmsim::makeEmptyData();
  HostErrorRecord error{1, 0};
  std::vector<uint16_t> units(c.kind == Kind::text ? c.size + 1 : 0);
  std::vector<uint8_t> bytes(c.kind == Kind::container ? c.size : 0);
  for (auto _ : state) {
    const uint32_t count = FM_DataVect_Size(parameters, &error);
    const FmxData* value = FM_DataVect_At(parameters, count - 1, &error);
    if (c.kind == Kind::text) {
      const FmxText* text = FM_Data_GetAsText(value, &error);
      const uint32_t size = FM_Text_GetSize(text, &error);
      FM_Text_GetUnicode(text, units.data(), 0, size, &error);
      units[size] = 0;
      FmxText* made = FM_Text_Constructor1(&error);
      FM_Text_AssignUnicode(made, units.data(), &error);
      FM_Data_SetAsText(result, made, FM_Data_GetLocale(result, &error), kFmxTypeText, &error);
      FM_Text_Delete(made, &error);
    } else {
      FmxBinaryData* source = FM_BinaryData_Constructor2(FM_Data_GetBinaryData(value, &error), &error);
      FmxBinaryData* made = FM_BinaryData_Constructor1(&error);
      const int32_t streams = FM_BinaryData_GetCount(source, &error);
      for (int32_t i = 0; i < streams; ++i) {
        const uint32_t size = FM_BinaryData_GetSize(source, i, &error);
        FM_BinaryData_GetData(source, i, 0, size, bytes.data(), &error);
        FmxQuadChar* type = FM_QuadChar_Constructor1(&error);
        FM_BinaryData_GetType(source, i, type, &error);
        FM_BinaryData_Add(made, type, size, bytes.data(), &error);
        FM_QuadChar_Delete(type, &error);
      }
      FM_Data_SetBinaryData(result, made, true, &error);
      FM_BinaryData_Delete(made, &error);
      FM_BinaryData_Delete(source, &error);
    }
  }
  if (error.code != 0) state.SkipWithError("a host operation failed");
  fmsim::deleteData(result);
  fmsim::deleteDataVect(parameters);
}

// The same bytes into Java and out again with nothing else: an upcall with doFunction's signature of a
// Java method that reads the value through a native and writes it back through another, as the echo
// baseline of the call benchmarks does. The natives make a string from the units (or fill a byte array)
// and copy the units (or bytes) out again, between buffers that already exist.
struct Transfer {
  std::u16string text;
  std::vector<uint8_t> bytes;
  std::vector<uint16_t> unitsBack;
  std::vector<uint8_t> bytesBack;
};
Transfer* transfer = nullptr;

jstring JNICALL baselineReadText(JNIEnv* env, jclass, jlong) {
  return env->NewString(reinterpret_cast<const jchar*>(transfer->text.data()),
                        static_cast<jsize>(transfer->text.size()));
}

void JNICALL baselineWriteText(JNIEnv* env, jclass, jlong, jstring text) {
  const jsize length =
      std::min<jsize>(env->GetStringLength(text), static_cast<jsize>(transfer->unitsBack.size()));
  env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(transfer->unitsBack.data()));
}

jbyteArray JNICALL baselineReadBytes(JNIEnv* env, jclass, jlong) {
  const auto length = static_cast<jsize>(transfer->bytes.size());
  jbyteArray array = env->NewByteArray(length);
  if (array != nullptr)
    env->SetByteArrayRegion(array, 0, length, reinterpret_cast<const jbyte*>(transfer->bytes.data()));
  return array;
}

void JNICALL baselineWriteBytes(JNIEnv* env, jclass, jlong, jbyteArray bytes) {
  const jsize length =
      std::min<jsize>(env->GetArrayLength(bytes), static_cast<jsize>(transfer->bytesBack.size()));
  env->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte*>(transfer->bytesBack.data()));
}

void jniTransfer(benchmark::State& state, const ValueCase& c) {
  JNIEnv* env = session->jni;
  Transfer made;
  if (c.kind == Kind::text) {
    made.text = textOfSize(c.size);
    made.unitsBack.resize(c.size);
  } else {
    const std::vector<fmsim::Stream> streams = containerOfSize(c.size);
    made.bytes.assign(streams.front().bytes.begin(), streams.front().bytes.end());
    made.bytesBack.resize(c.size);
  }
  transfer = &made;
  FmxDataVect* parameters = fmsim::makeDataVect({fmsim::makeEmptyData()});
  const jmethodID method = c.kind == Kind::text ? session->baselineDoEcho : session->baselineDoBytes;
  HostErrorRecord error{1, 0};
  int failures = 0;
  for (auto _ : state) {
    const jlong handle =
        static_cast<jlong>(reinterpret_cast<intptr_t>(FM_DataVect_At(parameters, 0, &error)));
    jlongArray array = env->NewLongArray(1);
    env->SetLongArrayRegion(array, 0, 1, &handle);
    const jshort answer = env->CallShortMethod(session->baseline, method, jshort{1}, array, jlong{0},
                                               JNI_FALSE, jlong{0}, jlong{0});
    if (env->ExceptionCheck() || answer != 0) {
      env->ExceptionDescribe();
      env->ExceptionClear();
      ++failures;
    }
    env->DeleteLocalRef(array);
  }
  const bool same = c.kind == Kind::text
                        ? std::equal(made.text.begin(), made.text.end(), made.unitsBack.begin())
                        : made.bytes == made.bytesBack;
  if (failures > 0 || !same) state.SkipWithError("the bare transfer failed");
  transfer = nullptr;
  fmsim::deleteDataVect(parameters);
}

bool makeBaseline(Session& s) {
  JNIEnv* env = s.jni;
  jclass baselineClass = loadClassFromJar(env, XPLUG_BENCH_BASELINE_JAR, kBaselineClass);
  if (baselineClass == nullptr) {
    s.error = "the baseline class did not load";
    return false;
  }
  const JNINativeMethod natives[] = {
      {const_cast<char*>("readText"), const_cast<char*>("(J)Ljava/lang/String;"),
       reinterpret_cast<void*>(&baselineReadText)},
      {const_cast<char*>("writeText"), const_cast<char*>("(JLjava/lang/String;)V"),
       reinterpret_cast<void*>(&baselineWriteText)},
      {const_cast<char*>("readBytes"), const_cast<char*>("(J)[B"),
       reinterpret_cast<void*>(&baselineReadBytes)},
      {const_cast<char*>("writeBytes"), const_cast<char*>("(J[B)V"),
       reinterpret_cast<void*>(&baselineWriteBytes)},
  };
  const jmethodID init = env->GetMethodID(baselineClass, "<init>", "()V");
  s.baselineDoEcho = env->GetMethodID(baselineClass, "doEcho", "(S[JJZJJ)S");
  s.baselineDoBytes = env->GetMethodID(baselineClass, "doBytes", "(S[JJZJJ)S");
  jobject object = nullptr;
  if (init != nullptr && s.baselineDoEcho != nullptr && s.baselineDoBytes != nullptr &&
      env->RegisterNatives(baselineClass, natives, 4) == JNI_OK) {
    object = env->NewObject(baselineClass, init);
  }
  if (env->ExceptionCheck() || object == nullptr) {
    env->ExceptionDescribe();
    env->ExceptionClear();
    s.error = "the baseline object was not made";
    return false;
  }
  s.baseline = env->NewGlobalRef(object);
  env->DeleteLocalRef(object);
  env->DeleteLocalRef(baselineClass);
  return true;
}

// ---- Peak memory, in a process of its own per case ----------------------------------------------------

std::optional<int64_t> peakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoll(line.c_str() + 6, nullptr, 10) * 1024;
  }
  return std::nullopt;
}

// The kernel sets the high-water mark back to the present resident set.
bool resetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.close();
  return static_cast<bool>(clear);
}

// The probe: after a small round trip of the same kind (classes loaded, the call's paths warm), the
// resident set is noted with the value and the result data already made, and one round trip of the
// value runs. Prints the growth of the peak in bytes; nothing on failure.
int memoryProbe(const std::string& name) {
  auto found = std::find_if(valueCases().begin(), valueCases().end(),
                            [&](const ValueCase& c) { return name == c.name; });
  if (found == valueCases().end()) return 2;
  const ValueCase& c = *found;
  static Session s;
  session = &s;
  if (!startSession(s)) {
    std::fprintf(stderr, "values probe: %s\n", s.error.c_str());
    return 1;
  }
  const fmsim::RegisteredFunction function = functionFor(c.kind);
  int status = 1;
  if (function.callback != nullptr) {
    FmxDataVect* warm = fmsim::makeDataVect({makeValue({"warm", c.kind, 16})});
    FmxDataVect* parameters = fmsim::makeDataVect({makeValue(c)});
    FmxData* result = fmsim::makeEmptyData();
    const bool warmed = fmsim::callFunction(function, s.env, warm, result) == 0;
    const int64_t before = residentBytes();
    if (warmed && before > 0 && resetPeakResident()) {
      const bool called = fmsim::callFunction(function, s.env, parameters, result) == 0;
      const std::optional<int64_t> peak = peakResidentBytes();
      if (called && peak && sameValue(c, result)) {
        std::printf("%lld\n", static_cast<long long>(*peak - before));
        status = 0;
      }
    }
    fmsim::deleteData(result);
    fmsim::deleteDataVect(parameters);
    fmsim::deleteDataVect(warm);
  }
  endSession(s);
  return status;
}

// Runs this program as a probe for one case and reads the number it prints.
std::optional<int64_t> measurePeakExtra(const ValueCase& c) {
  const fs::path output = session->root / (std::string("probe-") + c.name + ".txt");
  const std::string option = std::string(kProbeOption) + c.name;
  std::string self = fs::read_symlink("/proc/self/exe").string();
  char* arguments[] = {self.data(), const_cast<char*>(option.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, self.c_str(), &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::nullopt;
  // The module's and the VM's lines come first; the probe's number is the last line.
  std::ifstream in(output);
  std::string line;
  std::string last;
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  char* end = nullptr;
  const long long bytes = std::strtoll(last.c_str(), &end, 10);
  if (last.empty() || *end != '\0') return std::nullopt;
  return bytes;
}

// ---- The targets ------------------------------------------------------------------------------------

class ValuesReporter : public benchmark::ConsoleReporter {
 public:
  ValuesReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      medians_[run.run_name.function_name] =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      cpuMedians_[run.run_name.function_name] =
          run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
  }

  void printTargets(const std::map<std::string, std::optional<int64_t>>& peaks) {
    std::printf("\nTargets (medians of this run; memory: one round trip in a fresh process)\n");
    for (const ValueCase& c : valueCases()) {
      const std::string name = c.name;
      auto relayed = median(medians_, "relay/" + name), host = median(medians_, "host/" + name),
           jni = median(medians_, "jni/" + name);
      auto relayedCpu = median(cpuMedians_, "relay/" + name), hostCpu = median(cpuMedians_, "host/" + name),
           jniCpu = median(cpuMedians_, "jni/" + name);
      if (relayed && host && jni && relayedCpu && hostCpu && jniCpu) {
        // The target is on the clock; the same ratio in processor time is shown beside it, as it moves
        // less when other programs share the machine.
        const double ratio = *relayed / (*host + *jni);
        target(("time " + name).c_str(), ratio <= kTimeRatio,
               formatted("%.2fx (%.3f ms / (%.3f + %.3f) ms; at most %.1fx; in processor time %.2fx)", ratio,
                         *relayed * 1e3, *host * 1e3, *jni * 1e3, kTimeRatio,
                         *relayedCpu / (*hostCpu + *jniCpu)));
      } else {
        std::printf("  FAILED  time %s did not run to the end\n", c.name);
      }
      auto peak = peaks.find(name);
      if (peak != peaks.end() && peak->second) {
        const double ratio = static_cast<double>(*peak->second) / static_cast<double>(c.hostBytes());
        target(("memory " + name).c_str(), ratio <= kMemoryRatio,
               formatted("%.2fx (%.1f MiB extra for %.3f MiB; at most %.0fx)", ratio,
                         static_cast<double>(*peak->second) / (1 << 20),
                         static_cast<double>(c.hostBytes()) / (1 << 20), kMemoryRatio));
      } else {
        std::printf("  FAILED  memory %s: the probe gave no figure\n", c.name);
      }
    }
    std::fflush(stdout);
  }

 private:
  static std::optional<double> median(const std::map<std::string, double>& medians, const std::string& name) {
    return valueNamed(medians, name);
  }

  static void target(const char* what, bool met, const std::string& detail) {
    printTarget(what, met, detail);
  }

  std::map<std::string, double> medians_;
  std::map<std::string, double> cpuMedians_;
};

void registerBenchmarks() {
  for (const ValueCase& c : valueCases()) {
    const std::string name = c.name;
    benchmark::RegisterBenchmark(("relay/" + name).c_str(), relayRoundTrip, c)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("host/" + name).c_str(), hostOperations, c)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("jni/" + name).c_str(), jniTransfer, c)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly()
        ->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace
}  // namespace xplug::bench

int main(int argc, char** argv) {
  using namespace xplug::bench;
  if (argc == 2 && std::strncmp(argv[1], kProbeOption, sizeof kProbeOption - 1) == 0)
    return memoryProbe(argv[1] + sizeof kProbeOption - 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  static Session s;
  session = &s;
  if (!startSession(s) || !makeBaseline(s)) {
    std::fprintf(stderr, "xplug_values_bench: %s\n", s.error.c_str());
    return 1;
  }
  registerBenchmarks();
  ValuesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::map<std::string, std::optional<int64_t>> peaks;
  for (const ValueCase& c : valueCases()) peaks[c.name] = measurePeakExtra(c);
  reporter.printTargets(peaks);
  benchmark::Shutdown();
  endSession(s);
  return 0;
}
