/*
 * Exercises ReadAhead against a store that reads real files and notes which route each read took.
 * A plan of paths goes in through Plan, Start sets the workers calling Prepare, and a later Load
 * gets its book through LoadPrepared or through the store's plain Load. The workers run on threads
 * of their own, so the cases poll the store's mutex-guarded records before asserting. A gate in
 * the store can stop workers inside Prepare, which makes the waiting cases repeatable. Each test
 * works in its own temporary folder.
 */
#include "host/embedded/read_ahead.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include "host/host_error.h"
#include "tests/support/expect_host_error.h"

namespace tallyweave::embedded {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Throws kNotFound for a file that can't be opened. Prepare turns that into null, while Load and
// LoadPrepared let it reach the caller.
std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw host::HostError(host::ErrorKind::kNotFound, "no file " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A workbook whose one sheet is named after what its file holds.
BookData BookOf(const std::string& content) {
  BookData book;
  book.sheets.emplace_back().name = content;
  return book;
}

// The content as it was when read ahead, kept so that LoadPrepared can tell whether the file has
// changed since.
struct Prepared : PreparedLoad {
  std::string content;
};

// Files on disk read as one-sheet workbooks, counting how each was read.
// Prepare can be held back until the test lets it go.
class CountingStore : public Store {
 public:
  BookData Load(const std::string& path) override {
    std::lock_guard lock(mutex_);
    // Noted before the file is read, so a load that then fails still counts as loaded.
    loaded_.insert(path);
    return BookOf(Content(path));
  }
  void Save(const BookData&, const std::string&) override {}
  bool ReadsAhead() const override { return true; }

  // Runs on the workers. The lock covers only the bookkeeping and the gate, so files can be read
  // side by side.
  std::unique_ptr<PreparedLoad> Prepare(const std::string& path) const override {
    {
      std::unique_lock lock(mutex_);
      // Noted on entry, before the gate: a path in prepared_ has been begun, not necessarily read.
      prepared_.insert(path);
      ++preparing_;
      // The wait gives up the mutex, so Release and the queries still get in while a worker is
      // held. preparing_ counts the calls at this gate and drops before the file is read.
      released_.wait(lock, [&] { return !held_; });
      --preparing_;
    }
    auto prepared = std::make_unique<Prepared>();
    try {
      prepared->content = Content(path);
    } catch (...) {
      return nullptr;
    }
    // Ten times the content, so a 100-byte file reports 1000 bytes. The memory test counts on this
    // factor.
    prepared->bytes = prepared->content.size() * 10;
    return prepared;
  }

  BookData LoadPrepared(const std::string& path, PreparedLoad& prepared) override {
    // The cast holds because Prepare hands out no other type than Prepared.
    auto& mine = static_cast<Prepared&>(prepared);
    std::string now = Content(path);
    // Load locks mutex_ itself and std::mutex is not recursive, so it has to be called before the
    // lock below is taken. Only unchanged content reaches taken_; a file now missing has already
    // thrown in Content.
    if (now != mine.content) return Load(path);
    std::lock_guard lock(mutex_);
    taken_.insert(path);
    return BookOf(mine.content);
  }

  void Hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    // Several workers may be at the gate at once, so all are woken, after the lock is dropped so
    // that they can take it.
    released_.notify_all();
  }
  std::set<std::string> prepared() const {
    std::lock_guard lock(mutex_);
    return prepared_;
  }
  int preparing() const {
    std::lock_guard lock(mutex_);
    return preparing_;
  }
  bool Taken(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return taken_.count(path) != 0;
  }
  bool Loaded(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return loaded_.count(path) != 0;
  }

 private:
  // Mutable, like the fields Prepare touches, because Prepare and the queries are const.
  mutable std::mutex mutex_;
  mutable std::condition_variable released_;
  mutable std::set<std::string> prepared_;
  mutable int preparing_ = 0;
  bool held_ = false;
  std::set<std::string> loaded_, taken_;
};

// Waits for the workers, which run at their own pace, failing after a while.
template <typename Condition>
bool Eventually(Condition condition) {
  // 1000 tries of 5 ms give a condition at least five seconds before it counts as failed.
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

class ReadAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Test name and process id together keep tests running in parallel processes out of each
    // other's files.
    folder_ = fs::path(::testing::TempDir()) / "read_ahead_tests" /
              (std::string(info->name()) + "." + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Write(const std::string& name, const std::string& content) {
    std::string path = (folder_ / name).string();
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the path is returned. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::vector<std::string> Files(int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      paths.push_back(Write("book" + std::to_string(i) + ".xlsx", "book " + std::to_string(i)));
    }
    return paths;
  }

  fs::path folder_;
  std::shared_ptr<CountingStore> store_ = std::make_shared<CountingStore>();
};

TEST_F(ReadAheadTest, OpensInThePlansOrderTakeWhatWasReadAhead) {
  std::vector<std::string> paths = Files(6);
  // Six files with room for three: the later ones can only be read ahead as earlier opens make
  // room. A memory of 0 does not mean room for none, since reads ahead are expected here.
  ReadAhead ahead(store_, {.enabled = true, .files = 3, .memory = 0});
  std::uint64_t plan = ahead.Plan(paths);
  EXPECT_TRUE(store_->prepared().empty()) << "read before the search handed out a name";
  ahead.Start(plan);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string expected = "book " + std::to_string(i);
    // Once a worker has the file, the open takes it rather than reading it again.
    ASSERT_TRUE(Eventually([&] { return store_->prepared().count(paths[i]) != 0; })) << i;
    ASSERT_TRUE(Eventually([&] { return store_->preparing() == 0; }));
    EXPECT_EQ(ahead.Load(paths[i]).sheets.at(0).name, expected);
    EXPECT_TRUE(store_->Taken(paths[i])) << i;
    EXPECT_FALSE(store_->Loaded(paths[i])) << i;
  }
}

TEST_F(ReadAheadTest, AFileChangedAfterItWasReadAheadOpensAsItIsNow) {
  std::vector<std::string> paths = Files(2);
  ReadAhead ahead(store_, {.enabled = true, .files = 2, .memory = 0});
  ahead.Start(ahead.Plan(paths));
  ASSERT_TRUE(Eventually([&] { return store_->prepared().size() == 2; }));
  ASSERT_TRUE(Eventually([&] { return store_->preparing() == 0; }));
  // Same path, other content: LoadPrepared finds a difference and falls back to Load, while book0
  // still matches.
  Write("book1.xlsx", "book 1, saved again");
  EXPECT_EQ(ahead.Load(paths[0]).sheets.at(0).name, "book 0");
  EXPECT_EQ(ahead.Load(paths[1]).sheets.at(0).name, "book 1, saved again");
}

TEST_F(ReadAheadTest, OtherPathsAndVanishedFilesLoadAsWithoutReadingAhead) {
  std::vector<std::string> paths = Files(3);
  std::string other = Write("other.xlsx", "other");
  ReadAhead ahead(store_, {.enabled = true, .files = 3, .memory = 0});
  ahead.Start(ahead.Plan(paths));
  ASSERT_TRUE(Eventually([&] { return store_->prepared().size() == 3; }));
  ASSERT_TRUE(Eventually([&] { return store_->preparing() == 0; }));
  // Not in the plan, so it has to come through the store's plain Load.
  EXPECT_EQ(ahead.Load(other).sheets.at(0).name, "other");
  EXPECT_TRUE(store_->Loaded(other));
  // Gone since it was read ahead: the open fails as a plain load would.
  fs::remove(paths[1]);
  EXPECT_HOST_ERROR(ahead.Load(paths[1]), host::ErrorKind::kNotFound, "");
  // A file passed over (the command skipped it) does not hold up the rest.
  EXPECT_EQ(ahead.Load(paths[2]).sheets.at(0).name, "book 2");
}

TEST_F(ReadAheadTest, AnOpenWaitsForTheFileAWorkerIsReading) {
  std::vector<std::string> paths = Files(2);
  ReadAhead ahead(store_, {.enabled = true, .files = 1, .memory = 0});
  // Held before Start, so the worker is sure to stop at the gate with the file unread.
  store_->Hold();
  ahead.Start(ahead.Plan(paths));
  ASSERT_TRUE(Eventually([&] { return store_->preparing() == 1; }));
  std::atomic<bool> opened = false;
  std::jthread opener([&] {
    EXPECT_EQ(ahead.Load(paths[0]).sheets.at(0).name, "book 0");
    opened = true;
  });
  // Time for a wrong early open to show itself; a correct one is still blocked however long this
  // takes.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(opened) << "the open read the file beside the worker";
  store_->Release();
  opener.join();
  EXPECT_TRUE(opened);
  EXPECT_TRUE(store_->Taken(paths[0]));
}

TEST_F(ReadAheadTest, MemoryBoundsHowManyFilesAreHeld) {
  // Each file is counted for ten times its size until read, then for what
  // it holds: here ten times its size too.
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i) {
    paths.push_back(
        Write("big" + std::to_string(i) + ".xlsx", std::string(100, static_cast<char>('a' + i))));
  }
  // Each file counts 1000, so two make 2000 and a third would make 3000, over 2500. The limit of
  // six files plays no part.
  ReadAhead ahead(store_, {.enabled = true, .files = 6, .memory = 2500});
  ahead.Start(ahead.Plan(paths));
  ASSERT_TRUE(Eventually([&] { return store_->prepared().size() == 2; }));
  ASSERT_TRUE(Eventually([&] { return store_->preparing() == 0; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(store_->prepared().size(), 2u) << "read past the memory allowed";
  // Opening one makes room for one more.
  ahead.Load(paths[0]);
  EXPECT_TRUE(Eventually([&] { return store_->prepared().count(paths[2]) != 0; }));
  ASSERT_TRUE(Eventually([&] { return store_->preparing() == 0; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(store_->prepared().count(paths[3]), 0u);
}

TEST_F(ReadAheadTest, DiscardWaitsForTheFileBeingReadAndAReplacedPlanIsNotStarted) {
  std::vector<std::string> paths = Files(4);
  auto ahead = std::make_unique<ReadAhead>(store_, ReadAheadOptions{.files = 2});
  store_->Hold();
  std::uint64_t first = ahead->Plan(paths);
  ahead->Start(first);
  ASSERT_TRUE(Eventually([&] { return store_->preparing() == 2; }));
  // Discard blocks this thread, so the gate has to be opened from another one.
  std::jthread releaser([&] {
    std::this_thread::sleep_for(50ms);
    store_->Release();
  });
  ahead->Discard();
  // Both workers were at the gate when Discard was called, so zero here shows that it waited for
  // them.
  EXPECT_EQ(store_->preparing(), 0);
  std::size_t read = store_->prepared().size();
  // A new plan replaces the old one; starting the old one does nothing.
  ahead->Plan({paths[3]});
  // The id belongs to the replaced plan. paths[3] was not among the two files begun, so a read
  // started by mistake would raise the count.
  ahead->Start(first);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(store_->prepared().size(), read);
  // After Discard the host still opens files, reading them itself.
  EXPECT_EQ(ahead->Load(paths[3]).sheets.at(0).name, "book 3");
  ahead.reset();  // ends with no worker left waiting
}

}  // namespace
}  // namespace tallyweave::embedded
