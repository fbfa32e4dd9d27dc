// 多薄汇总 against a literal rendering of its steps on seeded random folders:
// every workbook opened and closed once per sheet position, the number test
// asked of the host for every cell, each sum added cell by cell. Both runs
// start from the same files with the template active, and must leave the
// same summary.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "commands/merge_main.h"
#include "host/embedded/embedded_host.h"
#include "host/embedded/scripted_ui.h"
#include "host/embedded/store.h"
#include "tests/commands/sum/literal_sum_books.h"
#include "tests/support/grid_compare.h"
#include "tests/support/workbook.h"

namespace tallyweave::testing {
namespace {

using host::Value;

constexpr const char* kSummaryName = "汇总表.xlsx";

// A sheet of one layout family: texts along its first row and column, so
// that emptying its numbers never narrows its used range, and a body of
// numbers, number texts, labels, truth values, errors, dates and blanks.
SheetSetup RandomSheet(std::mt19937& random, const std::string& name) {
  const auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const int rows = pick(2, 6);
  const int columns = pick(2, 5);
  host::Grid cells(rows, columns);
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) {
      if (r == 1 || c == 1) {
        cells(r, c) = Value("头" + std::to_string(r) + "_" + std::to_string(c));
        continue;
      }
      switch (pick(0, 9)) {
        case 0:
          break;
        case 1:
          cells(r, c) = Value(pick(-50, 50));
          break;
        case 2:
          cells(r, c) = Value(pick(0, 1000) / 8.0);
          break;
        case 3:
          cells(r, c) = Value(std::to_string(pick(0, 9)));
          break;
        case 4:
          cells(r, c) = Value("标签");
          break;
        case 5:
          cells(r, c) = Value(pick(0, 1) == 1);
          break;
        case 6:
          cells(r, c) = Value(host::CellError::kNA);
          break;
        case 7:
          cells(r, c) = Value(host::Date{static_cast<double>(pick(40000, 46000))});
          break;
        default:
          cells(r, c) = Value(pick(1, 9));
          break;
      }
    }
  }
  return {name, cells, pick(1, 2), pick(1, 2)};
}

embedded::BookData SummaryAfter(void (*sum)(host::Application&, host::Platform&),
                                const std::map<std::string, embedded::BookData>& files,
                                const std::string& template_path) {
  auto store = std::make_shared<embedded::MemoryStore>();
  for (const auto& [path, book] : files) store->Put(path, book);
  embedded::EmbeddedHost host(
      embedded::EmbeddedOptions{store, std::make_shared<embedded::ScriptedUi>()});
  const auto app = host.application();
  app->Workbooks()->Open(template_path);
  sum(*app, host.platform());
  const auto books = app->Workbooks();
  for (int i = 1; i <= books->Count(); ++i) {
    if (books->Item(i)->Name() == kSummaryName) return host.data(*books->Item(i));
  }
  ADD_FAILURE() << "no summary open";
  return {};
}

TEST(SumBooksDifferential, SameSummaryAsTheLiteralStepsOnRandomFolders) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::map<std::string, embedded::BookData> files;
    const int books = std::uniform_int_distribution<int>(1, 4)(random);
    for (int b = 1; b <= books; ++b) {
      std::vector<SheetSetup> sheets;
      const int count = std::uniform_int_distribution<int>(1, 3)(random);
      for (int s = 1; s <= count; ++s) {
        sheets.push_back(RandomSheet(random, "表" + std::to_string(s)));
      }
      const char* extension = b % 3 == 0 ? ".xls" : ".xlsx";
      files["/账目/账" + std::to_string(b) + extension] = BookOf(sheets);
    }
    const std::string template_path = "/账目/账1.xlsx";
    const embedded::BookData literal = SummaryAfter(&LiteralSumBooks, files, template_path);
    const embedded::BookData command = SummaryAfter(&commands::SumBooksCells, files, template_path);
    ASSERT_EQ(SheetNames(command), SheetNames(literal));
    for (size_t s = 0; s < literal.sheets.size(); ++s) {
      ASSERT_TRUE(GridsEqual(Values(literal.sheets[s]), Values(command.sheets[s])))
          << literal.sheets[s].name;
    }
  }
}

}  // namespace
}  // namespace tallyweave::testing
