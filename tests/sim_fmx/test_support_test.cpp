// What tests rely on to watch a plug-in: the trace, live counts, fault injection and the dead-object
// detector, including calls from several threads at once.
#include <algorithm>
#include <string>
#include <thread>

#include "fixture.h"
#include "fmsim/placement.h"

namespace {

// Adds nothing to HostTest; each FM_ call here passes &fresh() as its error record and reads the
// outcome through code() afterwards.
class TestSupportTest : public HostTest {};

TEST_F(TestSupportTest, TraceRecordsThePluginsCallsButNotTheHostsOwn) {
  std::vector<std::string> sunk;
  // The sink gets each entry as it is recorded and formats it with formatTraceEntry, so sunk ends
  // up holding the same three entries as the stored trace, in the same order.
  fmsim::setTraceSink([&](const fmsim::TraceEntry& e) { sunk.push_back(fmsim::formatTraceEntry(e)); });
  fmsim::setTracing(true);
  FmxData* hostMade = fmsim::makeTextDataUtf8("abc");  // the host's own call: not traced
  const FmxText* view = FM_Data_GetAsText(hostMade, &fresh());
  EXPECT_EQ(FM_Text_GetSize(view, &fresh()), 3u);
  // A null text is a misuse: the call is still traced, with the operands "text=null", fails with
  // kHostErrorFailure, and is collected for takeMisuse at the end.
  FM_Text_GetSize(nullptr, &fresh());
  // With tracing off, the next call leaves no entry, so the trace holds three operations and not
  // four.
  fmsim::setTracing(false);
  FM_Text_GetSize(view, &fresh());

  // The fmsim-made data is absent and so is the untraced call; entry 1 is the GetSize that
  // returned 3, and entry 2 is the null one.
  EXPECT_EQ(fmsim::traceOperations(),
            (std::vector<std::string>{"FM_Data_GetAsText", "FM_Text_GetSize", "FM_Text_GetSize"}));
  std::vector<fmsim::TraceEntry> entries = fmsim::traceEntries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].result, "3");
  EXPECT_EQ(entries[2].code, kHostErrorFailure);
  EXPECT_EQ(entries[2].operands, "text=null");
  EXPECT_EQ(sunk.size(), 3u);
  // The formatted entry shows the name, the operands, the result and the error code on one line,
  // which is the form the sink receives.
  EXPECT_EQ(sunk[2], "FM_Text_GetSize(text=null) -> 0 [code 2]");
  fmsim::deleteData(hostMade);
  // takeMisuse hands back what has been collected so far; only the null call is in it.
  EXPECT_EQ(takeMisuse(), std::vector<std::string>{"FM_Text_GetSize: null"});
}

TEST_F(TestSupportTest, LiveCountsFollowConstructorsAndDeletesPerKind) {
  FmxText* a = FM_Text_Constructor1(&fresh());
  FmxText* b = FM_Text_Constructor1(&fresh());
  FmxData* data = FM_Data_Constructor1(&fresh());
  FM_Data_GetAsText(data, &fresh());
  // The text view that GetAsText returns for the data is not counted, so the count is two
  // constructed texts and not three.
  EXPECT_EQ(fmsim::liveCount(fmsim::ObjectKind::Text), 2) << "views don't count";
  EXPECT_EQ(fmsim::liveCount(fmsim::ObjectKind::Data), 1);
  FM_Text_Delete(a, &fresh());
  FM_Data_Delete(data, &fresh());
  EXPECT_EQ(fmsim::liveCount(fmsim::ObjectKind::Text), 1);
  // totalLiveCount sums over every kind: one Text is left, and the Data was deleted.
  EXPECT_EQ(fmsim::totalLiveCount(), 1);
  FM_Text_Delete(b, &fresh());
  EXPECT_EQ(fmsim::totalLiveCount(), 0);
}

TEST_F(TestSupportTest, AnArmedFaultFiresOnTheNthCallAndDoesNothingElse) {
  FmxText* t = FM_Text_Constructor1(&fresh());
  const uint16_t units[] = {'a', 'b', 0};
  // Armed for the second call to FM_Text_AssignUnicode from here on: the first call passes, the
  // second gets kHostErrorOutOfMemory, and the fault is then spent.
  ASSERT_TRUE(fmsim::armFault("FM_Text_AssignUnicode", 2, kHostErrorOutOfMemory));
  FM_Text_AssignUnicode(t, units, &fresh());
  EXPECT_EQ(code(), 0);
  FM_Text_AssignUnicode(t, units + 1, &fresh());
  EXPECT_EQ(code(), kHostErrorOutOfMemory);
  // Had the second call gone through, t would hold "b". It still holds the "ab" from the first
  // call.
  EXPECT_EQ(fmsim::textUnits(t), u"ab") << "the faulted call changed nothing";
  FM_Text_AssignUnicode(t, units + 1, &fresh());
  EXPECT_EQ(code(), 0) << "a fault fires once";
  EXPECT_EQ(fmsim::firedFaultCount(), 1u);

  ASSERT_TRUE(fmsim::armFault("FM_Text_Constructor1", 1, kHostErrorFailure));
  // A constructor that faults returns null and creates nothing, so the live Text count stays at 1,
  // which is t.
  EXPECT_EQ(FM_Text_Constructor1(&fresh()), nullptr);
  EXPECT_EQ(code(), kHostErrorFailure);
  EXPECT_EQ(fmsim::liveCount(fmsim::ObjectKind::Text), 1);

  // armFault returns false for an unknown operation name, for a call number of zero and for the
  // code 3.
  EXPECT_FALSE(fmsim::armFault("FM_No_Such", 1, 1));
  EXPECT_FALSE(fmsim::armFault("FM_Text_GetSize", 0, 1));
  EXPECT_FALSE(fmsim::armFault("FM_Text_GetSize", 1, 3));
  FM_Text_Delete(t, &fresh());
}

TEST_F(TestSupportTest, CallsOnDeadObjectsAreReportedNeverFollowed) {
  FmxText* t = FM_Text_Constructor1(&fresh());
  FM_Text_Delete(t, &fresh());
  // A new object must not take over the address just freed.
  FmxText* next = FM_Text_Constructor1(&fresh());
  // From here t is used only as an address to look up. The calls below must report it and not read
  // through it.
  EXPECT_NE(next, t);

  // The stale handle fails with kHostErrorFailure, returns 0 and files a dead-object report.
  EXPECT_EQ(FM_Text_GetSize(t, &fresh()), 0u);
  EXPECT_EQ(code(), kHostErrorFailure);
  FM_Text_Delete(t, &fresh());
  EXPECT_EQ(code(), kHostErrorFailure) << "a double delete";
  int local = 0;
  // An address that no constructor returned is reported as never created.
  FM_Text_GetSize(reinterpret_cast<const FmxText*>(&local), &fresh());
  FmxData* data = FM_Data_Constructor1(&fresh());
  // A Data handle passed where a Text is expected is reported with both kinds named.
  FM_Text_GetSize(reinterpret_cast<const FmxText*>(data), &fresh());

  std::vector<fmsim::DeadObjectReport> reports = fmsim::takeDeadObjectReports();
  // There are four reports, in call order: GetSize and Delete on t, the local int, and the Data
  // passed as a Text.
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[0].operation, "FM_Text_GetSize");
  EXPECT_EQ(reports[0].address, t);
  EXPECT_EQ(reports[0].reason, "deleted Text");
  EXPECT_EQ(reports[1].operation, "FM_Text_Delete");
  EXPECT_EQ(reports[2].reason, "never created");
  EXPECT_EQ(reports[3].reason, "wrong kind (Data, expected Text)");

  // takeDeadObjectReports empties the list, while deadObjectReports only reads it.
  EXPECT_TRUE(fmsim::deadObjectReports().empty()) << "taken";
  FM_Text_Delete(next, &fresh());
  FM_Data_Delete(data, &fresh());
}

// A handle kept past its object's death and used much later: however many objects were made and deleted
// in between, its address never belongs to another object, and the call is reported. 32-bit builds keep
// the newest 65,536 deletions only; an older address may come back there.
class StaleHandleTest : public HostTest {
 protected:
  // GTEST_SKIP returns from this helper only. Both callers do nothing after it, so the whole test
  // ends as skipped.
  void expectReportedAfterManyDeletions() {
    if constexpr (sizeof(void*) < 8) {
      GTEST_SKIP() << "32-bit builds reuse an address once 65,536 deletions have passed";
    }
    FmxText* stale = FM_Text_Constructor1(&fresh());
    FM_Text_Delete(stale, &fresh());
    // 70,000 is above the 65,536 deletions a 32-bit build keeps, so on 64-bit the run goes past
    // any window of that size.
    constexpr int kOthers = 70000;
    std::vector<FmxText*> made;
    // Round 0 deletes nothing and makes 70,000 texts. Round 1 deletes those, giving 70,001
    // deletions including the stale one, then makes 70,000 more that stay alive for the check.
    for (int round = 0; round < 2; ++round) {
      // The first round is made and deleted; the second is kept alive, where a reused address would be.
      for (FmxText* other : made) FM_Text_Delete(other, &fresh());
      made.clear();
      for (int i = 0; i < kOthers; ++i) made.push_back(FM_Text_Constructor1(&fresh()));
    }
    // A reused address would show up among the live texts kept from round 1.
    EXPECT_EQ(std::count(made.begin(), made.end(), stale), 0) << "the dead object's address came back";
    EXPECT_EQ(FM_Text_GetSize(stale, &fresh()), 0u);
    EXPECT_EQ(code(), kHostErrorFailure);
    std::vector<fmsim::DeadObjectReport> reports = fmsim::takeDeadObjectReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].address, stale);
    // The kind of the dead object is no longer known, but its address is still known to be a
    // deleted one.
    EXPECT_EQ(reports[0].reason, "deleted object (too long ago to tell its kind)");
    for (FmxText* other : made) FM_Text_Delete(other, &fresh());
    EXPECT_EQ(fmsim::totalLiveCount(), 0);
    EXPECT_TRUE(fmsim::deadObjectReports().empty());
  }
};

TEST_F(StaleHandleTest, IsReportedAfterSeventyThousandOtherDeletions) {
  expectReportedAfterManyDeletions();
}

TEST_F(StaleHandleTest, IsReportedAfterSeventyThousandOtherDeletionsInHighPlacement) {
  std::string error;
  // If enableHighPlacement fails, it fills error, which the assertion prints. Otherwise the same
  // check runs with that placement on.
  ASSERT_TRUE(fmsim::enableHighPlacement(error)) << error;
  expectReportedAfterManyDeletions();
}

TEST_F(TestSupportTest, OperationsAreSafeFromManyThreads) {
  // All four threads append to this one text at the same time.
  FmxText* shared = FM_Text_Constructor1(&fresh());
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([shared] {
      for (int n = 0; n < 2000; ++n) {
        // Each iteration uses a record of its own, so err.code is this thread's result alone.
        HostErrorRecord err{1, 0};
        FmxText* own = FM_Text_Constructor1(&err);
        const uint16_t units[] = {'x', 0};
        FM_Text_AssignUnicode(own, units, &err);
        FM_Text_AppendText(shared, own, 0, 0xFFFFFFFFu, &err);
        FM_Text_Delete(own, &err);
        EXPECT_EQ(err.code, 0);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // 4 threads times 2,000 appends of one unit gives 8,000 units; a lost append would leave fewer.
  EXPECT_EQ(FM_Text_GetSize(shared, &fresh()), 8000u);
  FM_Text_Delete(shared, &fresh());
  EXPECT_EQ(fmsim::totalLiveCount(), 0);
}

}  // namespace
