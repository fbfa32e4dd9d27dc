// 分类汇总: one result row for each distinct value of a table's first column,
// holding that value and the column-wise sums of the number cells of every
// row that shares it, written in the order the values first occur.
//
// The table is read in one piece, grouped in memory and written in one block.
// A row finds its group through an index of the keys, so the cost grows with
// the rows alone, not with rows times groups. Every step that the host may
// refuse is skipped when it does, and the command goes on; it never reports.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "commands/merge_main.h"
#include "commands/shared/range_prompt.h"
#include "host/skip_on_error.h"

namespace tallyweave::commands {
namespace {

constexpr std::string_view kRangePrompt = "请选择：分类汇总的区域";
constexpr std::string_view kRangeTitle = "汇总区域";
constexpr std::string_view kTargetPrompt = "请选择：放置结果的目标区域";
constexpr std::string_view kTargetTitle = "目标区域";

// Numbers, truth values and dates compare by their numeric value, texts by
// their exact characters, error values by their kind; no two of these classes
// are ever equal. The number 0 is a key like any other. Empty and the empty
// text are no key: such rows stay out of the result.
std::optional<std::string> GroupKeyOf(const host::Value& key) {
  using Kind = host::Value::Kind;
  double number = 0;
  switch (key.kind()) {
    case Kind::kEmpty:
      return std::nullopt;
    case Kind::kText:
      if (key.text().empty()) return std::nullopt;
      return "t" + key.text();
    case Kind::kError:
      return std::string{'e', static_cast<char>(key.error())};
    case Kind::kNumber:
      number = key.number();
      break;
    case Kind::kDate:
      number = key.date().serial;
      break;
    case Kind::kTruth:
      number = key.truth() ? -1 : 0;
      break;
  }
  if (number == 0) number = 0;  // -0 is 0
  std::string identity(1 + sizeof number, 'n');
  std::memcpy(identity.data() + 1, &number, sizeof number);
  return identity;
}

// Adding a number cell to a group's running value. The running value is what
// the group's first row held: empty counts as 0, a text that reads as a number
// is taken as that number, and anything else that cannot be added (another
// text, an error value) stays as it is.
void AddTo(host::Value& running, const host::Value& cell) {
  if (!host::IsNumber(cell)) return;
  const std::optional<double> start = host::AsAddend(running);
  if (!start) return;
  running = host::Value(*start + (cell.is_date() ? cell.date().serial : cell.number()));
}

// The groups of a table, in the order they were opened, as the rows of the
// result block: the key first, then the running values of columns 2 to C.
class GroupTable {
 public:
  explicit GroupTable(int columns) : columns_(columns) {}

  void Take(const host::Grid& table, int row) {
    const std::optional<std::string> key = GroupKeyOf(table(row, 1));
    if (!key) return;
    const auto [found, opened] = index_.try_emplace(*key, groups_);
    if (opened) {
      ++groups_;
      for (int c = 1; c <= columns_; ++c) entries_.push_back(table(row, c));
      return;
    }
    host::Value* group = &entries_[static_cast<size_t>(found->second) * columns_];
    for (int c = 2; c <= columns_; ++c) AddTo(group[c - 1], table(row, c));
  }

  host::Grid Result() && {
    host::Grid result(groups_, columns_);
    for (int g = 1; g <= groups_; ++g) {
      for (int c = 1; c <= columns_; ++c) {
        result(g, c) = std::move(entries_[static_cast<size_t>(g - 1) * columns_ + (c - 1)]);
      }
    }
    return result;
  }

 private:
  int columns_;
  int groups_ = 0;
  std::vector<host::Value> entries_;
  std::unordered_map<std::string, int> index_;
};

}  // namespace

void ClassSum(host::Application& app, host::Platform&) {
  // The used range selected, so that the first prompt offers its address.
  skip::Step([&] { app.ActiveSheet()->UsedRange()->Select(); });

  host::InputAnswer chosen = false;
  skip::Assign(chosen, [&] {
    return app.InputBox({std::string(kRangePrompt), std::string(kRangeTitle),
                         host::Value(app.Selection()->Address()), shared::kRangeInput});
  });
  host::RangePtr range = shared::PickedRange(chosen);
  if (!range) return;

  // Whole columns and the like come down to the cells in use. When the clip
  // itself is refused, the chosen range is read as it is.
  skip::Assign(range, [&] { return app.Intersect(*range, *app.ActiveSheet()->UsedRange()); });
  if (!range) return;
  host::RangeValue values;
  skip::Assign(values, [&] { return range->Value(); });
  // A single cell comes as one value, not a table.
  const host::Grid* table = std::get_if<host::Grid>(&values);
  if (table == nullptr) return;

  const std::optional<shared::ResultTarget> target =
      shared::AskResultTarget(app, kTargetPrompt, kTargetTitle);
  if (!target) return;

  // All of the result is computed before anything is written, so a target
  // overlapping the table changes nothing that is still to be read.
  GroupTable groups(table->columns());
  for (int row = 1; row <= table->rows(); ++row) groups.Take(*table, row);
  const host::Grid result = std::move(groups).Result();

  // Found by name among the active workbook's worksheets: a target picked in
  // another workbook gets nothing. With no group the block has no rows and
  // both its steps fail; the target sheet is still activated.
  const auto block = [&] {
    return app.Worksheets()
        ->Item(target->sheet)
        ->RangeAt(target->address)
        ->Resize(result.rows(), result.columns());
  };
  skip::Step([&] { block()->SetValuesAsIs(result); });
  skip::Step([&] { app.Worksheets()->Item(target->sheet)->Activate(); });
  skip::Step([&] { block()->SetBorderLineStyle(host::LineStyle::kContinuous); });
}

}  // namespace tallyweave::commands
