// Values a plug-in's own threads make while no call of FileMaker runs on them belong to their Java
// objects: the end of calls on other threads never deletes them under the thread that uses them, the host
// memory they hold stays bounded even while no call ends, and shutdown leaves nothing alive. The
// simulated host fails a test on any call on a deleted object and on objects left at shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "fmsim/calculation.h"
#include "fmsim/test_support.h"
#include "fmsim/values.h"
#include "natives/values/outside_call_values.h"
#include "testsupport/vm_machine_test.h"

namespace xplug::testing {
namespace {

class OutsideCallValues : public VmMachineTest {
 protected:
  OutsideCallValues() : VmMachineTest({.folderStem = "outside-call-"}) {}

  void SetUp() override {
    VmMachineTest::SetUp();
    if (HasFatalFailure()) return;
    startPlugin(XPLUG_TEST_OUTSIDE_CALL_MODULE);
  }

  void TearDown() override {
    // The strict host records what the plug-in left alive at shutdown as a failure of the test.
    if (driver_.loaded()) driver_.shutdown();
    EXPECT_EQ(fmsim::pluginLiveCount(), 0);
    VmMachineTest::TearDown();
  }

  // Calls a function as FileMaker's calculation engine does, on this thread, and returns its result as
  // the host shows it; an error code fails the test.
  std::string call(const std::u16string& name, const std::vector<FmxData*>& parameters = {}) {
    const fmsim::RegisteredFunction* function = findFunction(name);
    EXPECT_NE(function, nullptr) << fmsim::utf16ToUtf8(name);
    if (function == nullptr) {
      for (FmxData* parameter : parameters) fmsim::deleteData(parameter);
      return {};
    }
    FmxDataVect* vector = fmsim::makeDataVect(parameters);
    FmxExprEnv* env = fmsim::makeExprEnv();
    FmxData* result = fmsim::makeEmptyData();
    EXPECT_EQ(fmsim::callFunction(*function, env, vector, result), 0) << fmsim::utf16ToUtf8(name);
    std::string text = fmsim::displayText(result);
    fmsim::deleteData(result);
    fmsim::deleteExprEnv(env);
    fmsim::deleteDataVect(vector);
    return text;
  }
};

// A value made by one thread is read by another after calls on FileMaker's thread have ended.
TEST_F(OutsideCallValues, AWorkersValueOutlivesTheCallsOfOtherThreads) {
  EXPECT_EQ(call(u"OC_Keep", {fmsim::makeTextDataUtf8("made by a worker")}), "kept");
  EXPECT_EQ(call(u"OC_State"), "done");
  driver_.idle(0);
  EXPECT_EQ(call(u"OC_State"), "done");
  EXPECT_EQ(call(u"OC_ReadKept"), "made by a worker");
}

// A worker makes, uses and closes values round after round while FileMaker's thread runs calls and idles:
// no call's end deletes a value under it, and it reads back every value as it wrote it.
TEST_F(OutsideCallValues, AWorkerMakesValuesWhileCallsRunOnAnotherThread) {
  EXPECT_EQ(call(u"OC_Start", {fmsim::makeNumberData("3000"), fmsim::makeNumberData("7")}), "started");
  int calls = 0;
  for (std::string state = "running"; state == "running"; state = call(u"OC_State")) {
    if (++calls % 25 == 0) driver_.idle(0);
  }
  EXPECT_EQ(call(u"OC_Join"), "made 3000|ok");
}

// While no call ends (FileMaker's thread waits inside one), a worker that never closes some of its values
// makes far more than the limit: the host's live objects stay below the limit all the same.
TEST_F(OutsideCallValues, HostMemoryStaysBoundedWhileNoCallEnds) {
  std::atomic<bool> sampling{true};
  std::atomic<int64_t> mostAlive{0};
  std::thread sampler([&] {
    while (sampling) {
      const int64_t alive = fmsim::pluginLiveCount();
      if (alive > mostAlive) mostAlive = alive;
      std::this_thread::yield();
    }
  });
  // Three values dropped in each of 6000 rounds: 18000, beyond the limit of 10000.
  EXPECT_EQ(call(u"OC_Start", {fmsim::makeNumberData("6000"), fmsim::makeNumberData("1")}), "started");
  EXPECT_EQ(call(u"OC_Join"), "made 6000|ok");
  sampling = false;
  sampler.join();
  EXPECT_GT(mostAlive.load(), 0);
  EXPECT_LT(mostAlive.load(), static_cast<int64_t>(kOutsideCallValueLimit) + 64);
}

// A thread that keeps every value open is refused at the limit with an error that says what to do, and
// gets values again once it closes them.
TEST_F(OutsideCallValues, HoardingPastTheLimitIsRefusedClearly) {
  const std::string report = call(u"OC_Hoard", {fmsim::makeNumberData("10005")});
  EXPECT_EQ(report.substr(0, report.find('|')), std::to_string(kOutsideCallValueLimit));
  EXPECT_NE(report.find("java.lang.OutOfMemoryError"), std::string::npos) << report;
  EXPECT_NE(report.find("close the values you make outside a call"), std::string::npos) << report;
  EXPECT_EQ(report.substr(report.rfind('|') + 1), "again");
}

// A value a worker still holds at shutdown is deleted then; the plug-in leaves nothing alive (TearDown).
TEST_F(OutsideCallValues, ShutdownDeletesTheValuesJavaStillHolds) {
  EXPECT_EQ(call(u"OC_Keep", {fmsim::makeTextDataUtf8("still open")}), "kept");
  EXPECT_GT(fmsim::pluginLiveCount(), 0);
}

}  // namespace
}  // namespace xplug::testing
