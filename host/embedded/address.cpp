/*
 * Converts between the text of cell, row, column and area references and 1-based numbers, and
 * rewrites sheet names inside formulas. ParseCorner reads one side of an address, and ParseCell
 * and ParseArea decide which combinations of row and column they accept; ParseReference peels off
 * the workbook and sheet before handing the rest to ParseArea. Parsers answer malformed or
 * out-of-range text with nullopt instead of throwing. Nothing here keeps state between calls.
 */
#include "host/embedded/address.h"

#include <algorithm>

namespace tallyweave::embedded {

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One side of an address: a cell, a column alone or a row alone.
struct Corner {
  std::optional<int> row;
  std::optional<int> column;
  bool absolute_row = false, absolute_column = false;
};

std::optional<int> RowNumber(std::string_view digits) {
  // Seven digits are enough for kMaxRows and keep the sum below ten million, so the int cannot
  // overflow. Leading zeros count towards the seven: "007" gives 7, eight digits are refused
  // whatever their value.
  if (digits.empty() || digits.size() > 7) return std::nullopt;
  int row = 0;
  for (char c : digits) {
    if (!IsDigit(c)) return std::nullopt;
    row = row * 10 + (c - '0');
  }
  if (row < 1 || row > kMaxRows) return std::nullopt;
  return row;
}

// Reads an optional dollar, letters, an optional dollar, then digits to the end of the text;
// anything left over lands in the digits and makes RowNumber refuse it. Either part may be absent,
// but not both, so callers must check which ones they got.
std::optional<Corner> ParseCorner(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '$') ++i;
  size_t letters_begin = i;
  while (i < text.size() && IsLetter(text[i])) ++i;
  std::string_view letters = text.substr(letters_begin, i - letters_begin);
  bool row_dollar = i < text.size() && text[i] == '$';
  if (row_dollar) ++i;
  std::string_view digits = text.substr(i);

  Corner corner;
  // A leading dollar is booked to the column even when no letters follow: "$5" yields row 5 with
  // absolute_column set and absolute_row clear. The flags mean something only when both parts are
  // present, as ParseCell requires.
  corner.absolute_column = letters_begin != 0;
  corner.absolute_row = row_dollar;
  if (!letters.empty()) {
    corner.column = ColumnNumber(letters);
    if (!corner.column) return std::nullopt;
  } else if (letters_begin != 0 && row_dollar) {
    return std::nullopt;  // "$$5"
  }
  if (!digits.empty()) {
    corner.row = RowNumber(digits);
    if (!corner.row) return std::nullopt;
  } else if (row_dollar) {
    return std::nullopt;  // "A$" has nothing after its dollar
  }
  if (!corner.row && !corner.column) return std::nullopt;
  return corner;
}

}  // namespace

std::string ColumnName(int column) {
  std::string letters;
  // Letters are base 26 without a zero digit, hence the c - 1 in both steps. For 28, 27 % 26 = 1
  // gives "B", then 27 / 26 = 1 gives "A" in front: "AB". Zero or a negative column gives an empty
  // string.
  for (int c = column; c > 0; c = (c - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  }
  return letters;
}

std::optional<int> ColumnNumber(std::string_view letters) {
  // Three letters reach at most 18278 ("ZZZ"), so the sum cannot overflow before the check against
  // kMaxColumns.
  if (letters.empty() || letters.size() > 3) return std::nullopt;
  int column = 0;
  for (char c : letters) {
    if (!IsLetter(c)) return std::nullopt;
    char upper = (c >= 'a') ? static_cast<char>(c - 'a' + 'A') : c;
    // A counts as 1, not 0: "AB" is 1 * 26 + 2 = 28, the inverse of ColumnName.
    column = column * 26 + (upper - 'A' + 1);
  }
  if (column > kMaxColumns) return std::nullopt;
  return column;
}

std::optional<CellAddress> ParseCell(std::string_view text) {
  std::optional<Corner> corner = ParseCorner(text);
  if (!corner || !corner->row || !corner->column) return std::nullopt;
  return CellAddress{*corner->row, *corner->column, corner->absolute_row, corner->absolute_column};
}

std::string CellName(int row, int column) { return ColumnName(column) + std::to_string(row); }

bool InSheet(int row, int column) {
  return row >= 1 && row <= kMaxRows && column >= 1 && column <= kMaxColumns;
}

// Corners in the wrong order make the area invalid, even when both lie on the sheet.
bool InSheet(const Area& area) {
  return InSheet(area.first_row, area.first_column) && InSheet(area.last_row, area.last_column) &&
         area.first_row <= area.last_row && area.first_column <= area.last_column;
}

bool IsWholeRows(const Area& area) {
  return area.first_column == 1 && area.last_column == kMaxColumns;
}

bool IsWholeColumns(const Area& area) { return area.first_row == 1 && area.last_row == kMaxRows; }

Area WholeRows(int first_row, int last_row) { return {first_row, 1, last_row, kMaxColumns}; }

std::string AbsoluteAddress(const Area& area) {
  // Rows are tested before columns because the whole sheet satisfies both tests; this order
  // decides which form it gets.
  if (IsWholeRows(area)) {
    return "$" + std::to_string(area.first_row) + ":$" + std::to_string(area.last_row);
  }
  if (IsWholeColumns(area)) {
    return "$" + ColumnName(area.first_column) + ":$" + ColumnName(area.last_column);
  }
  std::string first = "$" + ColumnName(area.first_column) + "$" + std::to_string(area.first_row);
  if (area.first_row == area.last_row && area.first_column == area.last_column) return first;
  return first + ":$" + ColumnName(area.last_column) + "$" + std::to_string(area.last_row);
}

std::optional<Area> ParseArea(std::string_view address) {
  size_t colon = address.find(':');
  // Without a colon, substr(0, npos) is the whole text, so the same call serves a single cell.
  std::optional<Corner> first = ParseCorner(address.substr(0, colon));
  if (!first) return std::nullopt;
  if (colon == std::string_view::npos) {
    if (!first->row || !first->column) return std::nullopt;
    return Area{*first->row, *first->column, *first->row, *first->column};
  }
  std::optional<Corner> second = ParseCorner(address.substr(colon + 1));
  if (!second) return std::nullopt;
  bool first_cell = first->row && first->column;
  bool second_cell = second->row && second->column;
  // Both sides must be of the same kind: "A1:B" mixes a cell with a column and is refused.
  if (first_cell != second_cell) return std::nullopt;
  // Here each side has exactly one part, so comparing the rows is enough to refuse "A:5".
  if (!first_cell && (first->row.has_value() != second->row.has_value())) return std::nullopt;

  Area area;
  // Each axis is sorted on its own, so "B9:D2" becomes rows 2 to 9 and columns 2 to 4. An axis
  // that neither side names spans the whole sheet.
  if (first->row && second->row) {
    area.first_row = std::min(*first->row, *second->row);
    area.last_row = std::max(*first->row, *second->row);
  } else {
    area.first_row = 1;
    area.last_row = kMaxRows;
  }
  if (first->column && second->column) {
    area.first_column = std::min(*first->column, *second->column);
    area.last_column = std::max(*first->column, *second->column);
  } else {
    area.first_column = 1;
    area.last_column = kMaxColumns;
  }
  return area;
}

std::optional<Area> ParseRows(std::string_view address) {
  size_t colon = address.find(':');
  // Strips one optional dollar and leaves only digits acceptable, so letters such as "A:C" fail
  // here although ParseArea takes them.
  auto bare = [](std::string_view part) {
    if (!part.empty() && part.front() == '$') part.remove_prefix(1);
    return RowNumber(part);
  };
  std::optional<int> first = bare(address.substr(0, colon));
  if (!first) return std::nullopt;
  if (colon == std::string_view::npos) return WholeRows(*first, *first);
  std::optional<int> last = bare(address.substr(colon + 1));
  if (!last) return std::nullopt;
  return WholeRows(std::min(*first, *last), std::max(*first, *last));
}

std::optional<Reference> ParseReference(std::string_view text) {
  if (!text.empty() && text.front() == '=') text.remove_prefix(1);
  Reference reference;
  std::string qualifier;
  if (!text.empty() && text.front() == '\'') {
    size_t i = 1;
    for (;; ++i) {
      if (i >= text.size()) return std::nullopt;
      if (text[i] == '\'') {
        // A doubled quote adds one quote to the name and the scan goes on; a single one closes it.
        // "'It''s'!B2" gives the sheet It's and leaves "B2".
        if (i + 1 < text.size() && text[i + 1] == '\'') {
          qualifier += '\'';
          ++i;
          continue;
        }
        break;
      }
      qualifier += text[i];
    }
    // The closing quote must be followed directly by "!", otherwise the text is no reference.
    if (i + 1 >= text.size() || text[i + 1] != '!') return std::nullopt;
    text.remove_prefix(i + 2);
    if (qualifier.empty()) return std::nullopt;
  } else if (size_t bang = text.rfind('!'); bang != std::string_view::npos) {
    qualifier = std::string(text.substr(0, bang));
    text.remove_prefix(bang + 1);
    if (qualifier.empty()) return std::nullopt;
  }
  // Runs after unquoting, so "[Book1]Sheet1!A1" and "'[Book1]My Sheet'!A1" take the same path. An
  // empty "[]" or a book with no sheet after it is refused.
  if (!qualifier.empty() && qualifier.front() == '[') {
    size_t close = qualifier.find(']');
    if (close == std::string::npos || close == 1) return std::nullopt;
    reference.book = qualifier.substr(1, close - 1);
    qualifier.erase(0, close + 1);
    if (qualifier.empty()) return std::nullopt;
  }
  reference.sheet = std::move(qualifier);
  std::optional<Area> area = ParseArea(text);
  if (!area) return std::nullopt;
  reference.area = *area;
  return reference;
}

std::string SheetPrefix(std::string_view sheet) {
  // A name that reads as a cell, such as "Q1", needs quotes or the formula would be ambiguous.
  // Bytes outside ASCII fail the character test, so such names are quoted too.
  bool plain = !sheet.empty() && !IsDigit(sheet.front()) && !ParseCell(sheet) &&
               std::all_of(sheet.begin(), sheet.end(),
                           [](char c) { return IsLetter(c) || IsDigit(c) || c == '_'; });
  if (plain) return std::string(sheet);
  std::string quoted = "'";
  for (char c : sheet) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

std::string WithSheetRenamed(std::string_view formula, std::string_view from, std::string_view to) {
  const std::string quoted = SheetPrefix(from), bare(from);
  std::string out;
  bool in_text = false;
  for (size_t i = 0; i < formula.size();) {
    char c = formula[i];
    if (c == '"') {
      // A doubled quote inside a text toggles twice and so leaves the scan still inside the text.
      in_text = !in_text;
      out += c;
      ++i;
      continue;
    }
    // A reference starts after an operator or a comma; a name after "]" is a
    // sheet of another workbook.
    bool boundary =
        i == 0 || !(IsLetter(formula[i - 1]) || IsDigit(formula[i - 1]) || formula[i - 1] == '_' ||
                    formula[i - 1] == '.' || formula[i - 1] == ']' ||
                    static_cast<unsigned char>(formula[i - 1]) >= 0x80);
    if (!in_text && boundary) {
      // Quoted or not, as the file happens to write it.
      std::string forms[] = {quoted, "'" + bare + "'", bare};
      bool replaced = false;
      for (const std::string& form : forms) {
        // The order matters: only a matched form guarantees that i + form.size() is within the
        // formula, as the second substr needs in order not to throw.
        if (form.empty() || formula.substr(i, form.size()) != form ||
            formula.substr(i + form.size(), 1) != "!") {
          continue;
        }
        out += SheetPrefix(to);
        // Only the name is skipped; the "!" after it is copied on the next round. Renaming Sheet1
        // to My Sheet turns "=Sheet1!A1" into "='My Sheet'!A1".
        i += form.size();
        replaced = true;
        break;
      }
      if (replaced) continue;
    }
    if (!in_text && c == '\'') {
      // Another sheet's quoted name: passed over whole.
      const size_t end = QuotedEnd(formula, i);
      out.append(formula.substr(i, end - i));
      i = end;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// Needs `open` to be a valid index, as the character there sets which quote to look for. In
// "'It''s'!A1" opened at 0, the pair at 3 and 4 is stepped over, the quote at 6 closes, and the
// result is 7.
size_t QuotedEnd(std::string_view formula, size_t open) {
  const char quote = formula[open];
  size_t close = open + 1;
  while (close < formula.size()) {
    if (formula[close] == quote) {
      if (close + 1 < formula.size() && formula[close + 1] == quote) {
        close += 2;
        continue;
      }
      return close + 1;
    }
    ++close;
  }
  return formula.size();
}

}  // namespace tallyweave::embedded
