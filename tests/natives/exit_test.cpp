// A process that ends while plug-in threads still call the module's natives and its log: the exit must
// not touch state those threads use. The race is a matter of timing, so the host runs many times; each
// run must end with status 0 and with no report of a sanitizer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testsupport/run_command.h"
#include "testsupport/test_folder.h"
#include "testsupport/test_runtime.h"

namespace xplug::testing {
namespace {

constexpr int kRuns = XPLUG_TEST_EXIT_RUNS;

TEST(ProcessExit, PluginThreadsCallingNativesDoNotBreakTheExit) {
  const std::filesystem::path folder = makeTestFolder("natives-exit-");
  ASSERT_FALSE(folder.empty());
  int failed = 0;
  for (int run = 0; run < kRuns; ++run) {
    const std::filesystem::path runFolder = folder / std::to_string(run);
    CommandResult result =
        runCommand(XPLUG_TEST_EXIT_HOST, {XPLUG_TEST_NATIVES_MODULE, runFolder.string(), testJavaHome()});
    const bool sanitizerReport = result.err.find("Sanitizer") != std::string::npos ||
                                 result.err.find("runtime error") != std::string::npos;
    if (result.status != 0 || sanitizerReport) {
      ++failed;
      ADD_FAILURE() << "run " << run << " ended with status " << result.status << "\n" << result.err;
    }
    std::error_code ignored;
    std::filesystem::remove_all(runFolder, ignored);
    // One broken exit is enough to show the fault; the rest would only repeat it.
    if (failed == 3) break;
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace xplug::testing
