// 插入空行 and 删除空行 against their step-by-step renderings
// (literal_null_rows.h) on random sheets: the commands read the test column in
// one grid and move every row in one batch; the literal versions read one
// cell and move one row per host call, from the bottom up. Both must leave
// the same workbook: values, formulas, formats, row heights, merged areas,
// and the references to the moved rows in the formulas of both sheets and in
// the workbook's names.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "commands/merge_main.h"
#include "tests/commands/merge/merge_fixture.h"
#include "tests/commands/rows/literal_null_rows.h"

namespace tallyweave::testing {
namespace {

using host::Value;

using Command = std::function<void(host::Application&, host::Platform&)>;

// Test-column values of every kind, zeros and look-alikes of zero among them.
Value TestValue(std::mt19937& rng) {
  static const std::vector<Value> kPool = {
      Value(),
      Value(),
      Value(0),
      Value(0.0),
      Value(-0.0),
      Value(3),
      Value(0.5),
      Value("0"),
      Value("0.00"),
      Value(" 0"),
      Value("0 "),
      Value("-0"),
      Value("abc"),
      Value(""),
      Value(" "),
      Value("0x"),
      Value(true),
      Value(false),
      Value(host::CellError::kNA),
      Value(host::CellError::kDiv0),
      Value(host::Date{0}),
      Value(host::Date{45000}),
      Value(host::Currency{0}),
      Value(host::Currency{12.5}),
  };
  return kPool[std::uniform_int_distribution<size_t>(0, kPool.size() - 1)(rng)];
}

struct RandomSheet {
  host::Grid cells;
  int active_row = 1;
  int test_column = 1;
};

// A sheet of up to 40 rows and 4 columns whose used range may start below
// row 1; the active cell is in the test column, inside or below the table.
RandomSheet MakeSheet(std::mt19937& rng) {
  auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  RandomSheet sheet;
  const int rows = 1 + below(40);
  const int columns = 1 + below(4);
  sheet.test_column = 1 + below(columns);
  sheet.cells = host::Grid(rows, columns);
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) {
      sheet.cells(r, c) =
          c == sheet.test_column ? TestValue(rng) : Value("c" + std::to_string(below(50)));
    }
  }
  sheet.cells(1, sheet.test_column) = Value("标题");
  sheet.active_row = 1 + below(rows + 2);
  return sheet;
}

// A reference to sheet S within its first `rows` rows: a cell, a range of
// cells or whole rows, with or without dollars, named by the sheet or not.
template <class Below>
std::string RandomReference(Below& below, int rows, bool qualified) {
  const int first = 1 + below(rows);
  const int last = first + below(6);
  const std::string dollar = below(2) == 0 ? "$" : "";
  std::string reference;
  switch (below(3)) {
    case 0:
      reference = "A" + dollar + std::to_string(first);
      break;
    case 1:
      reference = "B" + dollar + std::to_string(first) + ":C" + std::to_string(last);
      break;
    default:
      reference = dollar + std::to_string(first) + ":" + dollar + std::to_string(last);
      break;
  }
  return (qualified ? "S!" : "") + reference;
}

// Formats, heights, merged areas and formulas on the rows, formulas on the
// other sheet and a name, all drawn from the same seed for both workbooks.
void Decorate(embedded::BookData& book, unsigned seed) {
  std::mt19937 rng(seed);
  auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  embedded::Format two_places;
  two_places.number_format = "0.00";
  book.formats.push_back(two_places);
  embedded::Format bold;
  bold.font.bold = true;
  book.formats.push_back(bold);
  auto& sheet = book.sheets[0];
  const int rows = static_cast<int>(sheet.rows.size());
  for (int r = 0; r < rows; ++r) {
    auto& row = sheet.rows[static_cast<size_t>(r)];
    if (below(4) == 0) row.height = 12 + below(30);
    for (auto& cell : row.cells) {
      if (below(5) == 0) cell.format = static_cast<std::uint32_t>(1 + below(2));
    }
    if (below(6) == 0) {
      const int column = 6 + below(2);
      row.cells.resize(static_cast<size_t>(column));
      row.cells[static_cast<size_t>(column - 1)].value = Value(below(9));
      row.formulas.push_back({column, "=ROW()*" + std::to_string(below(9)) + "+" +
                                          RandomReference(below, rows + 3, false)});
    }
  }
  // The other sheet and the names refer to this one by its name.
  auto& other = book.sheets[1].rows;
  for (int r = 0; r < static_cast<int>(other.size()); ++r) {
    other[static_cast<size_t>(r)].formulas.push_back(
        {2, "=SUM(" + RandomReference(below, rows + 3, true) + ")"});
  }
  book.defined_names.push_back({"区", RandomReference(below, rows + 3, true), std::nullopt});
  for (int i = below(4); i > 0 && rows > 0; --i) {
    const int first = 1 + below(rows + 1);
    const int column = 8 + 3 * i;
    sheet.merged.push_back({first, column, first + below(4), column + 1});
  }
}

// Both versions of one command on two copies of the same random workbook.
void Compare(const Command& command, const Command& literal, bool confirm, unsigned seed) {
  std::mt19937 rng(seed);
  const RandomSheet random = MakeSheet(rng);
  embedded::BookData results[2];
  for (int version = 0; version < 2; ++version) {
    MergeBench bench;
    host::Grid other(3, 1);
    for (int r = 1; r <= 3; ++r) other(r, 1) = Value(r);
    const auto workbook = bench.Open({{"S", random.cells}, {"T", other}});
    bench.host().Edit(*workbook, [&](embedded::BookData& book) { Decorate(book, seed); });
    bench.app().Cells(random.active_row, random.test_column)->Select();
    const bool outside = bench.app().Intersect(*bench.app().ActiveCell()->CurrentRegion(),
                                               *bench.app().ActiveSheet()->UsedRange()) == nullptr;
    if (confirm && !outside) {
      bench.ui().ExpectMessageBox("是否删除该单元格以下的所有空行或0值行！", "删除所有空行或0值行",
                                  17, host::kAnswerOk);
    }
    if (!confirm && outside) {
      bench.ui().ExpectMessageBox("请将鼠标放在表格中某个单元格内", "选择：单元格", 0,
                                  host::kAnswerOk);
    }
    (version == 0 ? command : literal)(bench.app(), bench.platform());
    EXPECT_TRUE(bench.ui().Done()) << bench.ui().Report();
    results[version] = bench.Snapshot();
  }
  EXPECT_TRUE(BooksEqual(results[1], results[0]));
  EXPECT_EQ(results[1].sheets[0].merged, results[0].sheets[0].merged);
  EXPECT_EQ(results[1].defined_names, results[0].defined_names);
}

TEST(NullRowsDifferential, InsertionMatchesOneRowAtATime) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Compare(commands::InsertNullRows, LiteralInsertNullRows, false, seed);
  }
}

TEST(NullRowsDifferential, DeletionMatchesOneRowAtATime) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Compare(commands::DeleteNullRows, LiteralDeleteNullRows, true, seed);
  }
}

}  // namespace
}  // namespace tallyweave::testing
