// The host's objects in shards: each thread's objects in a shard of their own, objects of one thread
// used by another, and an operation that must let go of its shards while another thread deletes an
// object it had found.
#include <functional>
#include <future>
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

// A thread of the test's own: it takes its shard at once, then runs the one job it is given.
class Worker {
 public:
  Worker()
      : thread_([this] {
          {
            fmsim::ObjectsLock lock;
            shard_.set_value(lock.homeShard());
          }
          job_.get_future().get()();
        }) {}
  ~Worker() { thread_.join(); }
  int shard() { return shardFuture_.get(); }
  void run(std::function<void()> job) { job_.set_value(std::move(job)); }

 private:
  std::promise<int> shard_;
  std::future<int> shardFuture_ = shard_.get_future();
  std::promise<std::function<void()>> job_;
  std::thread thread_;
};

// A thread that needs a shard below one it holds, while another thread holds that one, lets go of all
// and takes them again in order; an object it found before and that was deleted meanwhile is then not
// used, and the deletion is reported against the operation.
TEST_F(ObjectShardsTest, AnOperandDeletedWhileTheShardsAreTakenAgainIsNotUsed) {
  std::promise<const void*> lowObject, highObject;
  std::shared_future<const void*> low = lowObject.get_future().share();
  std::shared_future<const void*> high = highObject.get_future().share();
  bool finderGotLow = true;
  {
    Worker first, second;
    // Two live threads have shards of their own; the one with the lower shard holds it.
    const bool firstIsLower = first.shard() < second.shard();
    Worker& holder = firstIsLower ? first : second;
    Worker& finder = firstIsLower ? second : first;
    holder.run([&] {
      fmsim::ObjectsLock lock;
      lowObject.set_value(fmsim::createLocked<fmsim::TextObject>());
      // Waits for the finder's object while holding its own shard, then deletes it as soon as the finder
      // lets go of its shard.
      auto* doomed = fmsim::findAsLocked<fmsim::TextObject>(high.get(), fmsim::Access::Delete, "holder");
      ASSERT_NE(doomed, nullptr);
      fmsim::destroyLocked(doomed);
    });
    finder.run([&] {
      const void* lowText = low.get();  // made, and its shard held
      fmsim::ObjectsLock lock;
      auto* own = fmsim::createLocked<fmsim::TextObject>();
      ASSERT_NE(fmsim::findAsLocked<fmsim::TextObject>(own, fmsim::Access::Read, "finder"), nullptr);
      highObject.set_value(own);
      finderGotLow =
          fmsim::findAsLocked<fmsim::TextObject>(lowText, fmsim::Access::Read, "finder") != nullptr;
    });
  }
  EXPECT_FALSE(finderGotLow);
  std::vector<fmsim::DeadObjectReport> reports = fmsim::takeDeadObjectReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].operation, "finder");
  EXPECT_EQ(reports[0].reason, "deleted Text by another thread during the call");
  {
    fmsim::ObjectsLock lock;
    auto* object = fmsim::findAsLocked<fmsim::TextObject>(low.get(), fmsim::Access::Delete, "cleanup");
    ASSERT_NE(object, nullptr);
    fmsim::destroyLocked(object);
  }
  EXPECT_EQ(fmsim::totalLiveCount(), 0);
}

}  // namespace
