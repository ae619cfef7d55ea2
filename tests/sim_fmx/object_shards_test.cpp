// The host's objects in shards: each thread's objects in a shard of their own, objects of one thread
// used by another, and an operation that must let go of its shards while another thread deletes an
// object it had found.
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "fixture.h"
#include "objects.h"
#include "placement.h"

namespace {

class ObjectShardsTest : public HostTest {
 protected:
  void SetUp() override {
    if constexpr (fmsim::kShardCount < 2) GTEST_SKIP() << "32-bit builds keep every object in one shard";
    HostTest::SetUp();
  }
};

// Runs `work` on a thread of its own and returns what it returns.
template <class Work>
auto onNewThread(Work work) {
  auto task = std::async(std::launch::async, std::move(work));
  return task.get();
}

TEST_F(ObjectShardsTest, EachThreadsObjectsAreInItsOwnShardAndAVectorsElementsInTheVectors) {
  FmxData* a = fmsim::makeTextDataUtf8("a");
  FmxData* b = onNewThread([] { return fmsim::makeTextDataUtf8("b"); });
  FmxDataVect* vector = onNewThread([] { return fmsim::makeDataVect({fmsim::makeTextDataUtf8("item")}); });
  EXPECT_NE(fmsim::shardOfAddress(a), fmsim::shardOfAddress(b));
  const FmxData* item = FM_DataVect_At(vector, 0, &fresh());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(fmsim::shardOfAddress(item), fmsim::shardOfAddress(vector));
  // A view lives inside its value, in its shard, whichever thread asks for it.
  const FmxText* view = onNewThread([b] { return FM_Data_GetAsText(b, nullptr); });
  EXPECT_EQ(fmsim::shardOfAddress(view), fmsim::shardOfAddress(b));
  EXPECT_EQ(fmsim::textUnits(view), u"b");

  // One thread works on objects of three shards at once: its own and two others'.
  FmxText* joined = onNewThread([&] {
    HostErrorRecord err{1, 0};
    FmxText* own = FM_Text_Constructor1(&err);
    FM_Text_AppendText(own, FM_Data_GetAsText(a, &err), 0, 0xFFFFFFFFu, &err);
    FM_Text_AppendText(own, view, 0, 0xFFFFFFFFu, &err);
    FM_Text_AppendText(own, FM_Data_GetAsText(item, &err), 0, 0xFFFFFFFFu, &err);
    EXPECT_EQ(err.code, 0);
    return own;
  });
  EXPECT_EQ(units(joined), u"abitem");
  FM_Text_Delete(joined, &fresh());
  fmsim::deleteData(a);
  fmsim::deleteData(b);
  fmsim::deleteDataVect(vector);
  EXPECT_EQ(fmsim::totalLiveCount(), 0);
  EXPECT_TRUE(fmsim::deadObjectReports().empty());
}

// A thread that needs a shard below one it holds, while another thread holds that one, lets go of all
// and takes them again in order; an object it found before and that was deleted meanwhile is then not
// used, and the deletion is reported against the operation.
TEST_F(ObjectShardsTest, AnOperandDeletedWhileTheShardsAreTakenAgainIsNotUsed) {
  // The holder's shard must be below the finder's: threads get shards in turn, so new threads are
  // started until it is.
  std::promise<void> holding, finderFound;
  std::shared_future<void> holdingDone = holding.get_future().share();
  std::shared_future<void> foundDone = finderFound.get_future().share();
  std::promise<const void*> lowObject;
  std::promise<const void*> highObject;
  std::future<const void*> low = lowObject.get_future();
  std::future<const void*> high = highObject.get_future();

  int holderShard = fmsim::kShardCount - 1;
  std::optional<std::thread> holder;
  // The holder: holds its shard, then deletes the finder's object once the finder has found it.
  while (!holder) {
    std::promise<int> shardOfThread;
    std::future<int> shardOfThreadFuture = shardOfThread.get_future();
    std::promise<bool> keep;
    std::future<bool> keepFuture = keep.get_future();
    std::thread candidate([&, keepIt = std::move(keepFuture), told = std::move(shardOfThread)]() mutable {
      fmsim::ObjectsLock lock;
      told.set_value(lock.homeShard());
      if (!keepIt.get()) return;
      lowObject.set_value(fmsim::createLocked<fmsim::TextObject>());
      holding.set_value();
      foundDone.wait();
      const void* doomed = high.get();
      auto* object = fmsim::findAsLocked<fmsim::TextObject>(doomed, fmsim::Access::Delete, "holder");
      ASSERT_NE(object, nullptr);
      fmsim::destroyLocked(object);
    });
    holderShard = shardOfThreadFuture.get();
    const bool suits = holderShard < fmsim::kShardCount - 1;
    keep.set_value(suits);
    if (suits) {
      holder.emplace(std::move(candidate));
    } else {
      candidate.join();
    }
  }
  holdingDone.wait();
  const void* lowText = low.get();

  std::string finderReport;
  bool finderGotLow = true;
  for (bool done = false; !done;) {
    std::thread finder([&] {
      fmsim::ObjectsLock lock;
      if (lock.homeShard() <= holderShard) return;
      done = true;
      auto* own = fmsim::createLocked<fmsim::TextObject>();
      ASSERT_NE(fmsim::findAsLocked<fmsim::TextObject>(own, fmsim::Access::Read, "finder"), nullptr);
      highObject.set_value(own);
      finderFound.set_value();
      // The holder has the shard of lowText: this lets go of its own, the holder deletes `own` meanwhile.
      finderGotLow =
          fmsim::findAsLocked<fmsim::TextObject>(lowText, fmsim::Access::Read, "finder") != nullptr;
    });
    finder.join();
  }
  holder->join();
  EXPECT_FALSE(finderGotLow);
  std::vector<fmsim::DeadObjectReport> reports = fmsim::takeDeadObjectReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].operation, "finder");
  EXPECT_EQ(reports[0].reason, "deleted Text by another thread during the call");
  {
    fmsim::ObjectsLock lock;
    auto* object = fmsim::findAsLocked<fmsim::TextObject>(lowText, fmsim::Access::Delete, "cleanup");
    ASSERT_NE(object, nullptr);
    fmsim::destroyLocked(object);
  }
  EXPECT_EQ(fmsim::totalLiveCount(), 0);
}

}  // namespace
