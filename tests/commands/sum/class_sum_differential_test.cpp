// 分类汇总 against its step-by-step yardstick on seeded random tables: the
// yardstick keeps the group table as the command was first described, one
// slot per group and a spare slot, scans the slots for every row, asks the
// host's ISNUMBER for every cell and turns the table round with the host's
// TRANSPOSE. Its key comparison holds the number 0 apart from the empty key
// and an error value equal to the same error only. Both runs must leave the
// same workbook, the same active sheet the same selection and
// the same prompts.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "commands/merge_main.h"
#include "host/skip_on_error.h"
#include "tests/commands/merge/merge_fixture.h"
#include "tests/support/grid_compare.h"

namespace tallyweave::testing {
namespace {

using embedded::Answer;
using host::CellError;
using host::Date;
using host::Value;

bool Blank(const Value& v) { return v.is_empty() || (v.is_text() && v.text().empty()); }

double NumericOf(const Value& v) {
  if (v.is_truth()) return v.truth() ? -1 : 0;
  if (v.is_date()) return v.date().serial;
  return v.number();
}

bool KeysEqual(const Value& a, const Value& b) {
  if (Blank(a) || Blank(b)) return Blank(a) && Blank(b);
  if (a.is_error() || b.is_error()) return a.is_error() && b.is_error() && a.error() == b.error();
  if (a.is_text() || b.is_text()) return a.is_text() && b.is_text() && a.text() == b.text();
  return NumericOf(a) == NumericOf(b);
}

// entry + value, or none where the addition fails.
std::optional<Value> Plus(const Value& entry, const Value& value) {
  const double added = NumericOf(value);
  if (entry.is_empty()) return Value(added);
  if (entry.is_text()) {
    if (std::optional<double> read = host::NumberFromText(entry.text())) {
      return Value(*read + added);
    }
    return std::nullopt;
  }
  if (entry.is_error()) return std::nullopt;
  return Value(NumericOf(entry) + added);
}

void LiteralClassSum(host::Application& app, host::Platform&) {
  skip::Step([&] { app.ActiveSheet()->UsedRange()->Select(); });
  host::InputAnswer first = false;
  skip::Assign(first, [&] {
    return app.InputBox(
        {"请选择：分类汇总的区域", "汇总区域", Value(app.Selection()->Address()), 8});
  });
  if (!std::holds_alternative<host::RangePtr>(first)) return;
  host::RangePtr range = std::get<host::RangePtr>(first);
  skip::Assign(range, [&] { return app.Intersect(*range, *app.ActiveSheet()->UsedRange()); });
  if (!range) return;
  host::RangeValue read;
  skip::Assign(read, [&] { return range->Value(); });
  if (!std::holds_alternative<host::Grid>(read)) return;
  const host::Grid& arr = std::get<host::Grid>(read);

  host::InputAnswer second = false;
  skip::Assign(second, [&] {
    return app.InputBox({"请选择：放置结果的目标区域", "目标区域", std::nullopt, 8});
  });
  if (!std::holds_alternative<host::RangePtr>(second)) return;
  const host::RangePtr target = std::get<host::RangePtr>(second);
  std::string name;
  std::string address;
  skip::Assign(name, [&] { return target->Parent()->Name(); });
  skip::Assign(address, [&] { return target->Address(); });

  const int columns = arr.columns();
  // slots[j][c]: slot j + 1, entry c + 1.
  std::vector<std::vector<Value>> slots;
  int groups = 0;
  for (int i = 1; i <= arr.rows(); ++i) {
    slots.resize(static_cast<size_t>(groups) + 1, std::vector<Value>(columns));
    int match = 0;
    for (int j = 1; j <= groups + 1 && match == 0; ++j) {
      if (KeysEqual(slots[j - 1][0], arr(i, 1))) match = j;
    }
    if (match != 0) {
      for (int c = 2; c <= columns; ++c) {
        if (!app.IsNumber(arr(i, c))) continue;
        Value& entry = slots[match - 1][c - 1];
        if (std::optional<Value> sum = Plus(entry, arr(i, c))) entry = *sum;
      }
      continue;
    }
    ++groups;
    for (int c = 1; c <= columns; ++c) slots[groups - 1][c - 1] = arr(i, c);
  }
  host::Grid table(columns, static_cast<int>(slots.size()));
  for (int j = 1; j <= table.columns(); ++j) {
    for (int c = 1; c <= columns; ++c) table(c, j) = slots[j - 1][c - 1];
  }
  const host::Grid result = app.Transpose(table);
  skip::Step([&] {
    app.Worksheets()->Item(name)->RangeAt(address)->Resize(groups, columns)->SetValuesAsIs(result);
  });
  skip::Step([&] { app.Worksheets()->Item(name)->Activate(); });
  skip::Step([&] {
    app.Worksheets()
        ->Item(name)
        ->RangeAt(address)
        ->Resize(groups, columns)
        ->SetBorderLineStyle(host::LineStyle::kContinuous);
  });
}

struct Scenario {
  host::Grid table;  // on 数据 at (row, column)
  int row = 1;
  int column = 1;
  std::string range;
  std::string target;
};

struct Outcome {
  embedded::BookData book;
  std::string active;
  std::string selection;
  size_t prompts = 0;  // a table that is none ends before the target is asked
};

Outcome RunScenario(const Scenario& s,
                    const std::function<void(host::Application&, host::Platform&)>& command) {
  MergeBench bench;
  bench.Open({{"数据", s.table, s.row, s.column}, {"结果"}});
  // The first prompt offers the used range, whatever empty edges the table has.
  const std::string used = bench.app().ActiveSheet()->UsedRange()->Address();
  bench.ui()
      .ExpectInputBox("请选择：分类汇总的区域", "汇总区域", Value(used), 8, Answer::Range(s.range))
      .ExpectInputBox("请选择：放置结果的目标区域", "目标区域", std::nullopt, 8,
                      Answer::Range(s.target));
  command(bench.app(), bench.platform());
  Outcome outcome;
  outcome.prompts = bench.ui().asked().size();
  outcome.book = bench.Snapshot();
  outcome.active = bench.app().ActiveSheet()->Name();
  outcome.selection = bench.app().Selection()->Address();
  return outcome;
}

Value RandomValue(std::mt19937& random, bool key) {
  static const std::vector<Value> keys = {Value(),
                                          Value(""),
                                          Value(0),
                                          Value(-0.0),
                                          Value(1),
                                          Value(-1),
                                          Value(2.5),
                                          Value("1"),
                                          Value("a"),
                                          Value("A"),
                                          Value("甲"),
                                          Value(true),
                                          Value(false),
                                          Value(Date{1}),
                                          Value(Date{0}),
                                          Value(CellError::kNA),
                                          Value(CellError::kDiv0),
                                          Value("#N/A"),
                                          Value("007"),
                                          Value(host::Currency{1})};
  static const std::vector<Value> amounts = {Value(),
                                             Value(1),
                                             Value(2.5),
                                             Value(-3),
                                             Value("12"),
                                             Value(" 4 "),
                                             Value("x"),
                                             Value(""),
                                             Value(true),
                                             Value(Date{2}),
                                             Value(CellError::kValue),
                                             Value(host::Currency{1.5}),
                                             Value("1E2"),
                                             Value(0.1)};
  const auto& pool = key ? keys : amounts;
  return pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(random)];
}

TEST(ClassSumDifferential, SameWorkbookAsTheStepByStepGroupingOnRandomTables) {
  std::mt19937 random(20241224);
  const std::vector<std::string> targets = {"$H$2", "$A$1", "$B$3:$D$9", "结果!$C$2", "结果!$A$1"};
  for (int round = 0; round < 300; ++round) {
    Scenario s;
    const int rows = std::uniform_int_distribution<int>(1, 25)(random);
    const int columns = std::uniform_int_distribution<int>(1, 4)(random);
    s.table = host::Grid(rows, columns);
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= columns; ++c) s.table(r, c) = RandomValue(random, c == 1);
    }
    s.row = std::uniform_int_distribution<int>(1, 3)(random);
    s.column = std::uniform_int_distribution<int>(1, 2)(random);
    const int pick = std::uniform_int_distribution<int>(0, 2)(random);
    s.range = pick == 0 ? "$A:$F" : pick == 1 ? "$A$1:$E$20" : "$B$2:$C$30";
    s.target = targets[std::uniform_int_distribution<size_t>(0, targets.size() - 1)(random)];
    SCOPED_TRACE("round " + std::to_string(round) + ": " + s.range + " into " + s.target);

    const Outcome expected = RunScenario(s, LiteralClassSum);
    const Outcome actual = RunScenario(s, commands::ClassSum);
    ASSERT_TRUE(BooksEqual(expected.book, actual.book));
    ASSERT_EQ(expected.active, actual.active);
    ASSERT_EQ(expected.selection, actual.selection);
    ASSERT_EQ(expected.prompts, actual.prompts);
  }
}

}  // namespace
}  // namespace tallyweave::testing
