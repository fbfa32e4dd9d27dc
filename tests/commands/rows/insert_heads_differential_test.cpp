// 插入表头 against the one-row-at-a-time rendering of its steps, on seeded
// random sheets: header blocks of one to three rows, picked as whole rows or
// as a block of some of the table's columns, holding formulas with relative
// and absolute references, formats, row heights and a merged pair of cells;
// data with empty rows, formulas and formats; sometimes a second table
// further down the key column. The two must leave the same workbook, cell by
// cell, and the same selection.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "commands/merge_main.h"
#include "host/embedded/address.h"
#include "host/embedded/model.h"
#include "tests/commands/merge/merge_fixture.h"
#include "tests/commands/rows/literal_insert_heads.h"

namespace tallyweave::testing {
namespace {

using embedded::Answer;

struct RandomSheet {
  embedded::SheetData sheet;
  std::vector<embedded::Format> formats;  // beyond the default one
  std::string picked;
};

RandomSheet MakeSheet(unsigned seed) {
  std::mt19937 random(seed);
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
  auto between = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };

  RandomSheet made;
  for (int f = 0; f < 3; ++f) {
    embedded::Format format;
    format.font.bold = f == 0;
    format.fill = {"solid", f == 1 ? "FFFFFF00" : "FF00B0F0"};
    format.number_format = f == 2 ? "0.00" : "General";
    made.formats.push_back(format);
  }
  auto some_format = [&] { return static_cast<std::uint32_t>(between(1, 3)); };

  const int first_column = between(1, 2);
  const int width = between(2, 6);
  const int last_column = first_column + width - 1;
  const int titles = between(0, 2);
  const int header_top = titles + 1;
  const int height = between(1, 3);
  const int header_last = header_top + height - 1;
  const int data = between(0, 20);
  const bool second_table = chance(0.5);
  const int gap = between(1, 3);
  const int second = second_table ? between(1, 4) : 0;
  const int rows = header_last + data + (second_table ? gap + second : 0);

  embedded::SheetData& sheet = made.sheet;
  sheet.rows.resize(static_cast<size_t>(rows));
  auto cell = [&](int r, int c) -> embedded::CellData& {
    auto& cells = sheet.rows[static_cast<size_t>(r - 1)].cells;
    if (static_cast<int>(cells.size()) < c) cells.resize(static_cast<size_t>(c));
    return cells[static_cast<size_t>(c - 1)];
  };
  auto name = [](int column) { return embedded::ColumnName(column); };
  for (int r = 1; r <= titles; ++r) cell(r, first_column).value = "标题" + std::to_string(r);
  for (int r = header_top; r <= header_last; ++r) {
    auto& row = sheet.rows[static_cast<size_t>(r - 1)];
    if (chance(0.6)) row.height = between(16, 40);
    for (int c = first_column; c <= last_column; ++c) {
      cell(r, c).value = "列" + std::to_string(r) + name(c);
      if (chance(0.5)) cell(r, c).format = some_format();
      if (!chance(0.3)) continue;
      const std::string other = name(between(first_column, last_column));
      const std::vector<std::string> formulas = {
          "=" + other + std::to_string(header_last + 1) + "*2",
          "=$" + other + "$" + std::to_string(header_top),
          "=SUM(" + name(first_column) + std::to_string(r) + ":" + name(last_column) +
              std::to_string(r) + ")",
          "=" + other + std::to_string(header_last + 3) + "&\"件\"",
          "=" + other + "1",
          "=" + other + "$" + std::to_string(header_last + 2) + "+$" + other + std::to_string(r),
      };
      row.formulas.push_back({c, formulas[static_cast<size_t>(between(0, 5))]});
      cell(r, c).value = 0;
    }
  }
  if (width >= 2 && chance(0.5)) {
    sheet.merged.push_back({header_top, first_column, header_top, first_column + 1});
  }
  auto fill_data = [&](int from, int to) {
    for (int r = from; r <= to; ++r) {
      if (chance(0.12)) continue;  // an empty row
      auto& row = sheet.rows[static_cast<size_t>(r - 1)];
      if (chance(0.2)) row.height = between(12, 30);
      for (int c = first_column; c <= last_column; ++c) {
        if (c == first_column && chance(0.15)) continue;  // empty in the key column
        if (chance(0.2)) continue;
        cell(r, c).value =
            chance(0.5) ? host::Value(between(-5, 500)) : host::Value("值" + std::to_string(r));
        if (chance(0.2)) cell(r, c).format = some_format();
      }
      if (chance(0.15)) {
        row.formulas.push_back({last_column, "=" + name(first_column) + std::to_string(r) + "&$" +
                                                 name(first_column) + "$" +
                                                 std::to_string(header_top)});
        cell(r, last_column).value = "f";
      }
    }
  };
  fill_data(header_last + 1, header_last + data);
  if (second_table) {
    const int top = header_last + data + gap + 1;
    fill_data(top, rows);
    for (int r = top; r <= rows; ++r) cell(r, first_column).value = "另" + std::to_string(r);
  }
  for (auto& row : sheet.rows) {
    while (!row.cells.empty() && row.cells.back() == embedded::CellData{}) row.cells.pop_back();
  }

  if (chance(0.4)) {
    made.picked = "$" + std::to_string(header_top) + ":$" + std::to_string(header_last);
  } else {
    const int left = first_column + between(0, width - 1);
    const int right = between(left, last_column);
    made.picked = "$" + name(left) + "$" + std::to_string(header_top) + ":$" + name(right) + "$" +
                  std::to_string(header_last);
  }
  return made;
}

void Load(MergeBench& bench, const RandomSheet& made) {
  bench.Open({{"表"}});
  bench.host().Edit(*bench.app().ActiveWorkbook(), [&](embedded::BookData& book) {
    book.formats.insert(book.formats.end(), made.formats.begin(), made.formats.end());
    book.sheets[0].rows = made.sheet.rows;
    book.sheets[0].merged = made.sheet.merged;
  });
}

TEST(InsertHeadsDifferential, MatchesTheOneRowAtATimeStepsOnRandomSheets) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    const RandomSheet made = MakeSheet(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", picked " + made.picked);
    MergeBench literal, batched;
    for (MergeBench* bench : {&literal, &batched}) {
      Load(*bench, made);
      bench->ui().ExpectInputBox("请选择：表头区域\r\n\r\n注意：要先选择表头区域，再点击该按钮。",
                                 "表头区域", host::Value("$A$1"), 8, Answer::Range(made.picked));
    }
    LiteralInsertHeads(literal.app(), literal.platform());
    commands::InsertHeads(batched.app(), batched.platform());
    ASSERT_TRUE(literal.ui().Done()) << literal.ui().Report();
    ASSERT_TRUE(batched.ui().Done()) << batched.ui().Report();
    ASSERT_TRUE(BooksEqual(literal.Snapshot(), batched.Snapshot()));
    EXPECT_EQ(literal.app().Selection()->Address(), batched.app().Selection()->Address());
  }
}

}  // namespace
}  // namespace tallyweave::testing
