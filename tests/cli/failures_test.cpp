// Whatever a run fails with ends it with a message and status 1, never as a
// crash, and what it had not yet saved stays unwritten.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include "cli/command_line.h"
#include "tests/cli/cli_fixture.h"

namespace tallyweave::testing {
namespace {

constexpr const char* kBook = "/data/月报.xlsx";
constexpr const char* kOut = "/data/合并.xlsx";

// Files in memory whose reading or writing fails as it is told to.
class FailingStore : public embedded::MemoryStore {
 public:
  enum class When { kLoad, kSave };
  FailingStore(When when, std::function<void()> fail) : when_(when), fail_(std::move(fail)) {}
  embedded::BookData Load(const std::string& path) override {
    if (when_ == When::kLoad) fail_();
    return MemoryStore::Load(path);
  }
  void Save(const embedded::BookData& book, const std::string& path) override {
    if (when_ == When::kSave) fail_();
    MemoryStore::Save(book, path);
  }

 private:
  When when_;
  std::function<void()> fail_;
};

TEST(CliFailures, AnyExceptionEndsTheRunWithStatusOneAndNothingWritten) {
  struct Case {
    const char* what;
    FailingStore::When when;
    std::function<void()> fail;
    std::string message;
  };
  const Case cases[] = {
      {"out of memory reading", FailingStore::When::kLoad, [] { throw std::bad_alloc(); },
       "tallyweave: 多表合并 失败：内存不足（工作簿可能过大或已损坏）\n未写入任何文件。\n"},
      {"another exception reading", FailingStore::When::kLoad,
       [] { throw std::length_error("vector::reserve"); },
       "tallyweave: 多表合并 失败：内部错误（vector::reserve）\n未写入任何文件。\n"},
      {"something not an exception", FailingStore::When::kLoad, [] { throw 42; },
       "tallyweave: 多表合并 失败：内部错误（未知异常）\n未写入任何文件。\n"},
      {"out of memory saving", FailingStore::When::kSave, [] { throw std::bad_alloc(); },
       "tallyweave: 保存失败：内存不足\n"},
      {"another exception saving", FailingStore::When::kSave,
       [] { throw std::runtime_error("磁盘已满"); },
       "tallyweave: 保存失败：内部错误（磁盘已满）\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto files = std::make_shared<FailingStore>(c.when, c.fail);
    files->Put(kBook, ThreeMonths());
    std::istringstream in;
    std::ostringstream out, err;
    cli::Console console{in, out, err, false, false};
    int status = cli::Main({"多表合并", kBook, "--header-rows", "1", "-o", kOut}, files, console);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.str(), c.message);
    EXPECT_FALSE(files->Has(kOut));
    EXPECT_EQ(files->Get(kBook), ThreeMonths());
  }
}

}  // namespace
}  // namespace tallyweave::testing
