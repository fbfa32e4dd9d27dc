/*
 * Moves a formula's relative references by an offset in a single pass that writes the new text as
 * it reads the old. At each position it tries, in order, a bracketed part, a whole-column or
 * whole-row range, a quoted text, a word that may be a cell, and a number; other characters are
 * copied singly. The order matters, because each branch consumes its whole piece and so keeps the
 * later ones from looking inside it.
 */
#include "host/embedded/formula_shift.h"

#include <cctype>
#include <charconv>
#include <optional>

#include "host/embedded/address.h"

namespace tallyweave::embedded {

namespace {

// Succeeds only if the entire text is one number that fits; an empty text fails.
bool ParseRowNumber(std::string_view text, long long& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// One side of a whole-column (A:C) or whole-row (2:5) range starting at
// `at`: its column or row number, whether it is absolute, where it ends.
struct LineSide {
  int number = 0;
  bool absolute = false;
  std::size_t end = 0;
};

// Gives none when the letters or digits at `at` name no column or row of the sheet. An empty run
// of digits is turned away by ParseRowNumber.
std::optional<LineSide> LineSideAt(std::string_view text, std::size_t at, bool column) {
  LineSide side;
  side.absolute = at < text.size() && text[at] == '$';
  std::size_t begin = at + (side.absolute ? 1 : 0);
  std::size_t end = begin;
  while (end < text.size() && (column ? std::isalpha(static_cast<unsigned char>(text[end]))
                                      : std::isdigit(static_cast<unsigned char>(text[end])))) {
    ++end;
  }
  std::string_view part = text.substr(begin, end - begin);
  long long row = 0;
  std::optional<int> number;
  if (column) {
    number = ColumnNumber(part);
  } else if (part.size() <= 7 && ParseRowNumber(part, row) && row >= 1 && row <= kMaxRows) {
    number = static_cast<int>(row);
  }
  if (!number) return std::nullopt;
  side.number = *number;
  side.end = end;
  return side;
}

}  // namespace

std::string ShiftFormula(std::string_view text, int row_offset, int column_offset) {
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t i = 0;
  auto is_name_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  // A whole-column or whole-row range at `i`, shifted: "B:B" for "A:A"
  // moved one column right.
  auto line_range = [&](bool column) -> std::optional<std::string> {
    // A range may not begin in the middle of a name or behind a dollar already passed.
    if (i > 0 && (is_name_char(text[i - 1]) || text[i - 1] == '$')) return std::nullopt;
    std::optional<LineSide> first = LineSideAt(text, i, column);
    if (!first || first->end >= text.size() || text[first->end] != ':') return std::nullopt;
    std::optional<LineSide> last = LineSideAt(text, first->end + 1, column);
    if (!last) return std::nullopt;
    // Further name characters or a parenthesis mean that the second side is only the start of a
    // longer word, as in A:B2.
    if (last->end < text.size() &&
        (is_name_char(text[last->end]) || text[last->end] == '$' || text[last->end] == '(')) {
      return std::nullopt;
    }
    // `i` moves only once the range is certain, so a failed try for columns leaves it in place for
    // the try for rows. It moves before the #REF! return too, so both sides are replaced together.
    i = last->end;
    int offset = column ? column_offset : row_offset;
    std::string range;
    for (const LineSide* side : {&*first, &*last}) {
      // Moved one column right, $A:B keeps 1 for its absolute side and makes 2 + 1 = 3 of the
      // other, giving $A:C.
      int number = side->number + (side->absolute ? 0 : offset);
      if (!(column ? InSheet(1, number) : InSheet(number, 1))) return "#REF!";
      if (!range.empty()) range += ':';
      if (side->absolute) range += '$';
      range += column ? ColumnName(number) : std::to_string(number);
    }
    return range;
  };
  while (i < text.size()) {
    char c = text[i];
    if (c == '[') {
      // Table references name columns in brackets, nested, with ' escaping
      // the next character; a column named Q1 is no cell.
      std::size_t close = i;
      for (int depth = 0; close < text.size(); ++close) {
        if (text[close] == '\'') {
          ++close;
        } else if (text[close] == '[') {
          ++depth;
        } else if (text[close] == ']' && --depth == 0) {
          break;
        }
      }
      // An unclosed bracket takes the rest of the text: substr cuts the length to what is there,
      // and `i` then lies past the end, which stops the loop.
      out.append(text.substr(i, close + 1 - i));
      i = close + 1;
      continue;
    }
    // Tried before single words, since the A of A:A would otherwise be copied as a plain name and
    // not shifted.
    if (c == '$' || std::isalnum(static_cast<unsigned char>(c))) {
      std::optional<std::string> range = line_range(true);
      if (!range) range = line_range(false);
      if (range) {
        out += *range;
        continue;
      }
    }
    if (c == '"' || c == '\'') {
      const std::size_t end = QuotedEnd(text, i);
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == '$' || std::isalpha(static_cast<unsigned char>(c))) {
      // The corners of A1:B2 come through here as two words, each shifted by itself, with the
      // colon copied between them.
      std::size_t end = i;
      while (end < text.size() && (is_name_char(text[end]) || text[end] == '$')) ++end;
      std::string_view word = text.substr(i, end - i);
      bool function = end < text.size() && text[end] == '(';
      std::optional<CellAddress> cell;
      // A word before a parenthesis is a call, so LOG10(A1) keeps its name while A1 shifts.
      if (!function) cell = ParseCell(word);
      if (cell) {
        // With offsets of 2 rows and 1 column, B$7 keeps row 7 and its column goes from 2 to 3,
        // giving C$7.
        int row = cell->row + (cell->absolute_row ? 0 : row_offset);
        int column = cell->column + (cell->absolute_column ? 0 : column_offset);
        if (!InSheet(row, column)) {
          out += "#REF!";
        } else {
          if (cell->absolute_column) out += '$';
          out += ColumnName(column);
          if (cell->absolute_row) out += '$';
          out += std::to_string(row);
        }
      } else {
        out.append(word);
      }
      i = end;
      continue;
    }
    // Letters after the digits belong to the number: 1E5 is copied whole, or its E5 would be
    // shifted as a cell.
    if (std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t end = i;
      while (end < text.size() && (is_name_char(text[end]))) ++end;
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace tallyweave::embedded
