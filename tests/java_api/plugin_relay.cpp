/*
 * Test fixture that loads a plug-in module into this process under the simulated host and calls
 * its registered functions directly. start builds a test folder, sets TEMP and TZ, registers
 * folders and a Java runtime, then loads and starts the module and makes an expression
 * environment. TearDown undoes each of these steps only if it was reached.
 */
#include "plugin_relay.h"

#include <stdlib.h>

#include <cstdlib>

#include "fmsim/calculation.h"
#include "fmsim/desktop_setup.h"
#include "fmsim/values.h"
#include "testsupport/test_folder.h"
#include "testsupport/test_runtime.h"

namespace xplug::testing {

namespace fs = std::filesystem;

void PluginRelay::start(const std::string& modulePath, const char* timeZone) {
  root_ = makeTestFolder("java-api-relay-");
  ASSERT_FALSE(root_.empty());
  // TEMP and TZ are set before the Java runtime is registered and the module is loaded.
  setenv("TEMP", root_.c_str(), 1);
  setenv("TZ", timeZone, 1);
  fmsim::registerDocumentsFolder((root_ / "documents").string());
  fmsim::registerCommonAppData((root_ / "appdata").string());
  std::string error;
  ASSERT_TRUE(fmsim::registerJavaRuntime(testJavaHome(), error)) << error;
  ASSERT_TRUE(host_.load(modulePath, error)) << error;
  ASSERT_EQ(host_.startup(kFmxAppPro), 0);
  env_ = fmsim::makeExprEnv();
}

void PluginRelay::TearDown() {
  // Each step is guarded because a failed ASSERT in start returns early and leaves the later
  // members unset.
  if (env_ != nullptr) fmsim::deleteExprEnv(env_);
  if (host_.loaded()) host_.shutdown();
  if (!root_.empty()) fs::remove_all(root_);
}

int16_t PluginRelay::call(const std::u16string& name, const std::vector<FmxData*>& parameters,
                          FmxData* result) {
  // Looks the function up by its exact UTF-16 name among those the module registered.
  for (const fmsim::RegisteredFunction& function : fmsim::registeredFunctions()) {
    if (function.name == name) {
      // The parameters are wrapped in one vector for the callback, and the vector is deleted once
      // the call returns.
      FmxDataVect* vector = fmsim::makeDataVect(parameters);
      int16_t code = fmsim::callFunction(function, env_, vector, result);
      fmsim::deleteDataVect(vector);
      return code;
    }
  }
  ADD_FAILURE() << "no function " << fmsim::utf16ToUtf8(name) << " is registered";
  // No vector was made here, so the parameters are deleted directly and -1 stands for the failed
  // lookup.
  for (FmxData* parameter : parameters) fmsim::deleteData(parameter);
  return -1;
}

OwnedData::~OwnedData() {
  if (data_ != nullptr) fmsim::deleteData(data_);
}

}  // namespace xplug::testing
