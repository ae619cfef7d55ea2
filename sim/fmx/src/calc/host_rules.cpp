/*
 * Keeps the application type the simulator plays in one atomic, so any thread may set or read it,
 * and decides whether an application of a given type calls a registered function. hostRefusal
 * finds the row of kRules for the type and checks the function's flags against it, server rule
 * first. If it refuses, it returns a one-line reason that names the application, the function, its
 * flags in hex and the bit it lacks. An application type with no row in kRules refuses nothing.
 */
#include "host_rules.h"

#include <atomic>
#include <cstdio>

#include "fmsim/values.h"
#include "fmx/fmx.h"

namespace fmsim {
namespace {

// Stays kFmxAppPro until setHostApplication stores another type; hostRefusal takes the type as a
// parameter and does not read this.
std::atomic<uint8_t> gHostApplication{kFmxAppPro};

}  // namespace

void setHostApplication(uint8_t appType) {
  gHostApplication.store(appType);
}

uint8_t hostApplication() {
  return gHostApplication.load();
}

namespace calc {
namespace {

struct ApplicationRule {
  uint8_t appType;
  const char* name;
  bool needsServerBit;         // the application is a server's, which calls only functions allowed there
  uint32_t compatibleBits;     // any of these, when the function names where it runs
  const char* compatibleName;  // the bridge's name of the bits
};

// fmsim's desktop applications play FileMaker for Windows.
constexpr ApplicationRule kRules[] = {
    {kFmxAppDeveloper, "FileMaker Pro Advanced", false, kFmxWinCompatible, "COMPATIBLE_WINDOWS"},
    {kFmxAppPro, "FileMaker Pro", false, kFmxWinCompatible, "COMPATIBLE_WINDOWS"},
    {kFmxAppRuntime, "a FileMaker runtime", false, kFmxWinCompatible, "COMPATIBLE_WINDOWS"},
    {kFmxAppServer, "FileMaker Server", true, kFmxServerCompatible, "COMPATIBLE_SERVER"},
    {kFmxAppWebPublishing, "FileMaker's web publishing", true,
     kFmxCustomWebCompatible | kFmxWebDirectCompatible, "COMPATIBLE_CUSTOM_WEB or COMPATIBLE_WEBDIRECT"},
    {kFmxAppMobile, "FileMaker Go", false, kFmxIOSCompatible, "COMPATIBLE_IOS"},
};

// Eight upper-case hex digits after "0x", so 255 gives "0x000000FF"; the ten characters and the
// terminator fit the 16-byte buffer.
std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

std::optional<std::string> hostRefusal(const RegisteredFunction& function, uint8_t appType) {
  for (const ApplicationRule& rule : kRules) {
    if (rule.appType != appType) continue;
    std::string lacking;
    // The server bit is checked before compatibility, so a function lacking both is refused naming
    // only MAY_EVALUATE_ON_SERVER.
    if (rule.needsServerBit && (function.flags & kFmxMayEvaluateOnServer) == 0) {
      lacking = hex(kFmxMayEvaluateOnServer) + " (MAY_EVALUATE_ON_SERVER)";
    } else if ((function.flags & kFmxAllDeviceCompatible) != 0 &&
               (function.flags & rule.compatibleBits) == 0) {
      // A function that sets some device-compatibility bit but none of this application's is taken
      // to exclude it.
      lacking = hex(rule.compatibleBits) + " (" + rule.compatibleName + ")";
    } else {
      // A function with no device-compatibility bits at all names no platform, so it is called
      // wherever the server rule allows.
      return std::nullopt;
    }
    return std::string(rule.name) + " does not call " + utf16ToUtf8(function.name) + ": its flags " +
           hex(function.flags) + " lack " + lacking + "; the calculation gets \"?\" in its place";
  }
  // The loop found no row for appType.
  return std::nullopt;
}

}  // namespace calc
}  // namespace fmsim
