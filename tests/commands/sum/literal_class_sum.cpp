/*
 * Groups the rows of a picked range by their first column, adds up the other columns and writes
 * one row per group at a second picked range. An answer that is no range ends the run before
 * anything is written. KeysEqual finds the slot a row belongs to, Plus forms each new sum, and
 * both turn cells into numbers through NumericOf.
 */
#include "tests/commands/sum/literal_class_sum.h"

#include <optional>
#include <string>
#include <vector>

#include "host/skip_on_error.h"

namespace tallyweave::testing {
namespace {

using host::Value;

bool Blank(const Value& v) { return v.is_empty() || (v.is_text() && v.text().empty()); }

double NumericOf(const Value& v) {
  // True counts as -1, so the keys true and -1 are equal, and an entry of true plus 10 gives 9.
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

}  // namespace

void LiteralClassSum(host::Application& app, host::Platform&) {
  skip::Step([&] { app.ActiveSheet()->UsedRange()->Select(); });
  // Starts as false, which is no range, so unless a range is assigned the check below returns.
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
    // The scan runs one past the groups, onto the spare slot, whose empty key matches a blank key.
    // With rows A 1, blank 5, B 2, A 3, the 5 goes to spare slot 2, B then overwrites that slot,
    // and the result is A 4, B 2.
    for (int j = 1; j <= groups + 1 && match == 0; ++j) {
      if (KeysEqual(slots[j - 1][0], arr(i, 1))) match = j;
    }
    if (match != 0) {
      for (int c = 2; c <= columns; ++c) {
        // The first row of a group is copied whole; later rows add only their numeric cells, so
        // their texts leave the entry alone.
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
    // When the last row joined a slot, result has one row more than groups, for the spare slot, so
    // the height comes from groups.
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

}  // namespace tallyweave::testing
