#include "jvm/vm_creation.h"

#include <jni.h>

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

#include "archive/attached_jar.h"
#include "jvm/java_runtime.h"
#include "jvm/jvm_session.h"
#include "log/plugin_log.h"
#include "platform/platform.h"
#include "text/string_conversions.h"

namespace xplug {

namespace {

// The marker paths are narrow ANSI text; only the platform knows how to hand such a path to the system.
bool entryExists(const std::string& path) {
  return platform::pathExists(path.c_str());
}

// The first line of the memorysize file, without its line break: the VM refuses "-Xmx512\nm", and the
// administrator's editor adds that line break as often as not.
std::string readMemorySize(const std::string& path) {
  platform::OwnedFile file(platform::openFile(path.c_str(), "r"));
  if (!file) return {};
  char line[64] = {};
  if (std::fgets(line, sizeof line, file.get()) == nullptr) return {};
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.size() > kMaxMemorySizeLength) {
    logMessage("Ignoring the custom memory file %s: its first line is longer than %zu characters\n",
               path.c_str(), kMaxMemorySizeLength);
    return {};
  }
  return text;
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Settings of none of its own: the runtime's defaults, with the bridge routing the records to the
// plug-in's log, as when no configuration is read at all. The user may add settings; the file is kept.
constexpr const char* kLoggingConfigLines[] = {
    "# The Java logging configuration of the plug-ins started from this folder, written by the plug-in",
    "# module. The plug-in's log gets every record; levels and handlers set here apply as well.",
};

}  // namespace

std::optional<int> javaFeatureRelease(std::u16string_view version) {
  // Reads the number at the start of `text`, none when there is no digit there.
  const auto leadingNumber = [](std::u16string_view text) -> std::optional<int> {
    int number = 0;
    std::size_t digits = 0;
    for (; digits < text.size() && text[digits] >= u'0' && text[digits] <= u'9'; ++digits) {
      if (number > 100000) return std::nullopt;
      number = number * 10 + (text[digits] - u'0');
    }
    if (digits == 0) return std::nullopt;
    return number;
  };
  // Java 8 and older number themselves 1.x.
  if (version.rfind(u"1.", 0) == 0) return leadingNumber(version.substr(2));
  return leadingNumber(version);
}

void readDebugSettings(const std::string& path, VmMarkers& markers) {
  platform::OwnedFile file(platform::openFile(path.c_str(), "r"));
  if (!file) return;
  char line[128] = {};
  while (std::fgets(line, sizeof line, file.get()) != nullptr) {
    const std::string text = trimmed(line);
    if (text.empty() || text[0] == '#') continue;
    const std::size_t equals = text.find('=');
    const std::string key = equals == std::string::npos ? text : trimmed(text.substr(0, equals));
    const std::string value = equals == std::string::npos ? std::string() : trimmed(text.substr(equals + 1));
    if (key == "port" && !value.empty() && value.size() <= 5 &&
        value.find_first_not_of("0123456789") == std::string::npos && std::stoi(value) >= 1 &&
        std::stoi(value) <= 65535) {
      markers.debugPort = std::stoi(value);
    } else if (key == "suspend" && (value == "y" || value == "n")) {
      markers.debugSuspend = value == "y";
    } else {
      logMessage(
          "Ignoring the line \"%s\" of the debug marker %s: it takes port=NUMBER (1 to 65535) and "
          "suspend=y or suspend=n\n",
          text.c_str(), path.c_str());
    }
  }
}

VmMarkers readVmMarkers(const std::string& markerFolder) {
  VmMarkers markers;
  if (entryExists(markerFolder + "debug")) {
    markers.debug = true;
    logMessage("Enabling debugger\n");
    readDebugSettings(markerFolder + "debug", markers);
  }
  if (entryExists(markerFolder + "profile")) {
    markers.profile = true;
    logMessage("Enabling profiler\n");
  }
  if (entryExists(markerFolder + "headless")) {
    markers.headless = true;
    logMessage("Forcing headless mode\n");
  }
  const std::string memoryFile = markerFolder + "memorysize";
  const std::string memoryLine = readMemorySize(memoryFile);
  if (!memoryLine.empty()) {
    markers.memorySize = checkedMemorySize(memoryFile, memoryLine, platform::physicalMemoryBytes(),
                                           platform::kAddressSpaceMegabytes);
  }
  return markers;
}

std::string checkedMemorySize(const std::string& path, const std::string& line,
                              std::optional<uint64_t> physicalMemoryBytes, uint64_t addressSpaceMegabytes) {
  const std::string number = trimmed(line);
  uint64_t megabytes = 0;
  const char* const end = number.data() + number.size();
  const std::from_chars_result read = std::from_chars(number.data(), end, megabytes);
  const bool digitsOnly = !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
  // Digits too many for the number are more than any machine has.
  if (digitsOnly && read.ec == std::errc::result_out_of_range) megabytes = UINT64_MAX;
  if (!digitsOnly || megabytes == 0) {
    logMessage(
        "Ignoring the custom memory file %s: \"%s\" is not a number of megabytes above 0; the VM starts "
        "with its default heap\n",
        path.c_str(), line.c_str());
    return {};
  }
  constexpr uint64_t kMegabyte = 1024 * 1024;
  if (physicalMemoryBytes && megabytes > *physicalMemoryBytes / kMegabyte) {
    logMessage(
        "Ignoring the custom memory file %s: \"%s\" megabytes are more than the %llu MB of memory this "
        "machine has; the VM starts with its default heap\n",
        path.c_str(), line.c_str(), static_cast<unsigned long long>(*physicalMemoryBytes / kMegabyte));
    return {};
  }
  if (megabytes > addressSpaceMegabytes) {
    logMessage(
        "Ignoring the custom memory file %s: \"%s\" megabytes are more than the %llu MB a %d-bit process "
        "can address; the VM starts with its default heap\n",
        path.c_str(), line.c_str(), static_cast<unsigned long long>(addressSpaceMegabytes),
        static_cast<int>(sizeof(void*) * 8));
    return {};
  }
  return std::to_string(megabytes);
}

std::optional<std::string> prepareLoggingConfig(const std::string& folder) {
  const std::string path = folder + platform::kPathSeparator + platform::kLoggingConfigFileName;
  if (platform::isOwnPrivateFile(path.c_str())) return path;
  // The temporary folder may be shared: a configuration someone else put there could name handlers
  // that write over this user's files, so it is never taken over, only replaced when it is ours.
  platform::OwnedFile file(platform::createFileExclusive(path.c_str()));
  if (!file) {
    if (platform::lastCRuntimeError() == platform::kPlantedFileError) {
      logMessage(
          "The Java logging configuration %s is not this user's own file; the VM starts without it. "
          "Delete it, or set TEMP to a folder of your own\n",
          path.c_str());
    } else {
      logMessage("The Java logging configuration %s cannot be written; the VM starts without it\n",
                 path.c_str());
    }
    return std::nullopt;
  }
  bool written = true;
  for (const char* line : kLoggingConfigLines) {
    written = written && std::fputs(line, file.get()) >= 0 && std::fputc('\n', file.get()) != EOF;
  }
  if (std::fclose(file.release()) != 0 || !written) {
    logMessage("The Java logging configuration %s cannot be written; the VM starts without it\n",
               path.c_str());
    return std::nullopt;
  }
  return path;
}

std::optional<std::vector<VmOption>> buildVmOptions(const VmOptionInputs& inputs) {
  const std::optional<int> release = javaFeatureRelease(inputs.runtimeVersion);
  const bool oldRuntime = release && *release <= 8;
  const bool nativeAccessRuntime = release && *release >= kNativeAccessRelease;
  std::vector<VmOption> options;
  // A profiler and a debugger agent cannot share the VM; the profiler wins.
  bool debug = inputs.markers.debug && !inputs.markers.profile;
  if (debug) {
    // The runtimes that deprecated it print a warning for it on the console.
    if (!nativeAccessRuntime) options.push_back({"-Xdebug"});
    const int port = static_cast<int>(inputs.markers.debugPort.value_or(inputs.debugPort));
    logMessage("Enabling Java debugger on port %d\n", port);
    if (inputs.markers.debugSuspend) {
      logMessage("The Java VM waits for a debugger to attach on port %d before the plug-in starts\n", port);
    }
    char agent[96];
    std::snprintf(agent, sizeof agent, "-Xrunjdwp:transport=dt_socket,address=%d,server=y,suspend=%c", port,
                  inputs.markers.debugSuspend ? 'y' : 'n');
    options.push_back({agent});
  }
  if (inputs.markers.profile) options.push_back({"-agentlib:yjpagent"});
  if (inputs.headless) {
    logMessage("Enabling headless mode\n");
    options.push_back({"-Djava.awt.headless=true"});
  }
  if (!inputs.markers.memorySize.empty()) {
    std::string memory = "-Xmx" + inputs.markers.memorySize + "m";
    logMessage("Found custom memory file, %s\n", memory.c_str());
    options.push_back({memory});
  }
  // The VM must not take FileMaker's signals: its handlers would stop a server's orderly shutdown
  // (SIGTERM, SIGINT, SIGHUP) and print thread dumps for SIGQUIT; on Windows it would take the console
  // and logoff events.
  options.push_back({"-Xrs"});
  if (inputs.loggingConfig) {
    options.push_back({"-Djava.util.logging.config.file=" + *inputs.loggingConfig});
  }
  // The VM calls the hooks through JNI's hook types; the initialisations do not compile when a hook's
  // type or calling convention differs.
  jint(JNICALL* const messageHook)(std::FILE*, const char*, va_list) = &vmMessageHook;
  options.push_back({"vfprintf", reinterpret_cast<void*>(messageHook)});
  void(JNICALL* const exitHook)(jint) = &vmExitHook;
  options.push_back({"exit", reinterpret_cast<void*>(exitHook)});
  void(JNICALL* const abortHook)() = &vmAbortHook;
  options.push_back({"abort", reinterpret_cast<void*>(abortHook)});

  const std::u16string& lib = inputs.javaLibDir;
  const char16_t sep = platform::kPathSeparatorWide;
  const char16_t list = platform::kPathListSeparator;
  std::u16string bootClassPath = u"-Xbootclasspath/a:" + lib + sep + u"deploy.jar" + list + lib + sep +
                                 u"plugin.jar" + list + lib + sep + u"javaws.jar";
  std::optional<std::string> bootOption = wideToAnsi(bootClassPath.c_str());
  if (!bootOption) {
    logMessage("The boot class path option cannot be written in the ANSI code page\n");
    return std::nullopt;
  }
  options.push_back({*bootOption});

  // Java 9 and later refuse to start with an extension folder option.
  if (oldRuntime) {
    std::u16string extDirs = u"-Djava.ext.dirs=" + lib + sep + u"ext" + list + lib + list + lib + sep +
                             u"deploy" + list + platform::kSystemJavaExtFolder + list;
    std::optional<std::string> extOption = wideToAnsi(extDirs.c_str());
    if (!extOption) {
      logMessage("The extension folder option cannot be written in the ANSI code page\n");
      return std::nullopt;
    }
    options.push_back({*extOption});
  }

  // The runtime would look for a preferences provider among all of its modules when the preferences
  // root is first made, a large part of the plug-in's start-up, and then take the platform's own store,
  // since the VM's class path is empty and holds none. Naming that store skips the search. Old runtimes
  // search their extension folders too, which may hold a provider, so they are left to it.
  if (!oldRuntime && !inputs.preferencesFactoryGiven) {
    options.push_back(
        {std::string("-Djava.util.prefs.PreferencesFactory=") + platform::kPreferencesFactoryClass});
  }

  // Without it a current runtime prints four warnings on FileMaker's console at every start, and a
  // future one refuses the bridge's library. Runtimes before 17 refuse the option, and Java 17 to 21
  // apply it only to their foreign function interface, which the plug-in does not use.
  if (nativeAccessRuntime) {
    options.push_back({kNativeAccessOption});
  } else if (!release) {
    logMessage(
        "The Java runtime's version \"%s\" cannot be read; the VM gets no %s option, so Java %d and later "
        "warn on the console that the plug-in loads native code\n",
        logText(inputs.runtimeVersion).c_str(), kNativeAccessOption, kNativeAccessRelease);
  }

  return options;
}

void createJvm() {
  VmMarkers markers;
  if (std::optional<std::string> folder = vmMarkerFolder()) markers = readVmMarkers(*folder);
  if (markers.headless) jvmSession->headless = true;

  // Options of the environment that the VM reads before the module's own.
  const std::optional<std::string> toolOptions = platform::getEnvironment("JAVA_TOOL_OPTIONS");
  VmOptionInputs inputs{jvmSession->javaLibDir,
                        jvmSession->runtimeVersion,
                        jvmSession->headless,
                        jvmSession->debugPort,
                        markers,
                        prepareLoggingConfig(temporaryFolder())};
  inputs.preferencesFactoryGiven =
      toolOptions && toolOptions->find("java.util.prefs.PreferencesFactory") != std::string::npos;
  std::optional<std::vector<VmOption>> options = buildVmOptions(inputs);

  jint result = -1;
  if (options) {
    std::vector<JavaVMOption> table(options->size());
    for (std::size_t i = 0; i < options->size(); ++i) {
      table[i].optionString = (*options)[i].text.data();
      table[i].extraInfo = (*options)[i].extraInfo;
      logMessage("%d: %s\n", static_cast<int>(i), table[i].optionString);
    }
    if (jvmSession->entryPoints.createJavaVM == nullptr) {
      logMessage("*** SEVERE: Could not locate JNI_CreateJavaVM routine\n");
    } else {
      JavaVMInitArgs arguments{};
      arguments.version = JNI_VERSION_1_4;
      arguments.nOptions = static_cast<jint>(table.size());
      arguments.options = table.data();
      arguments.ignoreUnrecognized = JNI_FALSE;
      void* environment = nullptr;
      result = jvmSession->entryPoints.createJavaVM(&jvmSession->vm, &environment, &arguments);
    }
  }
  if (result != 0) {
    logMessage("Error while creating JVM: %d\n", static_cast<int>(result));
    jvmSession->vm = nullptr;
    jvmSession->jvmError = javaMissingMessage(1);
    return;
  }
  logMessage("JVM started successfully - jvm references is %" PRIuPTR "\n",
             reinterpret_cast<uintptr_t>(jvmSession->vm));
}

}  // namespace xplug
