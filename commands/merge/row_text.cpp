#include "commands/merge/row_text.h"

namespace tallyweave::commands::merge {

void AppendCellText(const host::Value& value, std::string& text) {
  switch (value.kind()) {
    case host::Value::Kind::kEmpty:
    case host::Value::Kind::kError:
      return;
    case host::Value::Kind::kText:
      text += value.text();
      return;
    default:
      text += host::TextOf(value);
      return;
  }
}

void RowText(const host::Grid& grid, int row, int columns, std::string& text) {
  text.clear();
  for (int column = 1; column <= columns; ++column) AppendCellText(grid(row, column), text);
}

std::string_view ComparedText(std::string_view row_text) {
  const auto first = row_text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = row_text.find_last_not_of(' ');
  return row_text.substr(first, last - first + 1);
}

bool ReadsTheSame(std::string_view a, std::string_view b) {
  return ComparedText(a) == ComparedText(b);
}

}  // namespace tallyweave::commands::merge
