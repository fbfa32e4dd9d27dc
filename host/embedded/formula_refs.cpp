/*
 * Copies a formula from left to right into a new text and hands each reference it finds to a
 * callback that may replace the address. Quoted texts, brackets and words are consumed whole, so a
 * reference is tried only where a word begins. A sheet's name met before "!" is remembered for one
 * position only, the one right after the "!", where its reference must start. Moving a formula is
 * one such callback: it shifts the parsed row and column numbers and prints them back as an
 * address.
 */
#include "host/embedded/formula_refs.h"

#include <cstddef>

namespace tallyweave::embedded {

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// What a name, a function's name or a sheet's bare name is made of; the
// bytes of UTF-8 text count, so that 数据!A1 is one sheet name.
bool IsNameChar(char c) {
  return IsLetter(c) || IsDigit(c) || c == '_' || c == '.' || c == '\\' || c == '?' ||
         static_cast<unsigned char>(c) >= 0x80;
}
// The dollar is kept out of IsNameChar and added here, so that $B$7 is taken as one word.
bool IsWordChar(char c) { return IsNameChar(c) || c == '$'; }

// One side of a whole-column (A:C) or whole-row (2:5) range at `at`.
struct LineSide {
  int number = 0;
  bool absolute = false;
  size_t end = 0;
};

// Reads an optional dollar, then the longest run of letters or of digits, and gives none when that
// run is no column or row of the sheet. "$12" read as a row gives number 12, absolute, end 3. What
// follows the run is left for the caller to check.
std::optional<LineSide> LineSideAt(std::string_view text, size_t at, bool column) {
  LineSide side;
  side.absolute = at < text.size() && text[at] == '$';
  size_t begin = at + (side.absolute ? 1 : 0);
  size_t end = begin;
  while (end < text.size() && (column ? IsLetter(text[end]) : IsDigit(text[end]))) ++end;
  std::string_view part = text.substr(begin, end - begin);
  std::optional<int> number;
  if (column) {
    number = ColumnNumber(part);
  } else if (!part.empty() && part.size() <= 7) {
    // With at most seven digits the number stays below ten million, so it cannot overflow an int
    // before it is compared with kMaxRows.
    int row = 0;
    for (char c : part) row = row * 10 + (c - '0');
    if (row >= 1 && row <= kMaxRows) number = row;
  }
  if (!number) return std::nullopt;
  side.number = *number;
  side.end = end;
  return side;
}

// Whether a reference may end at `end`: what follows is no more of a name,
// nor a call's parenthesis, nor the "!" after a sheet's name.
bool EndsAt(std::string_view text, size_t end) {
  // A colon may follow, which is what lets CellAt stop after the first corner of A5:C9.
  return end >= text.size() || !(IsWordChar(text[end]) || text[end] == '(' || text[end] == '!');
}

// Both sides must be of the same sort, so A:5 is no range. In A5:C9 the letter is followed by a
// digit rather than a colon, so it fails here and is left to the cell rules. `end` is written only
// on success.
std::optional<FormulaReference> LineRangeAt(std::string_view text, size_t at, bool column,
                                            size_t& end) {
  std::optional<LineSide> first = LineSideAt(text, at, column);
  if (!first || first->end >= text.size() || text[first->end] != ':') return std::nullopt;
  std::optional<LineSide> last = LineSideAt(text, first->end + 1, column);
  if (!last || !EndsAt(text, last->end)) return std::nullopt;
  FormulaReference reference;
  reference.kind = column ? FormulaReference::Kind::kColumns : FormulaReference::Kind::kRows;
  for (auto [side, address] : {std::pair{&*first, &reference.first}, {&*last, &reference.last}}) {
    if (column) {
      address->column = side->number;
      address->absolute_column = side->absolute;
    } else {
      address->row = side->number;
      address->absolute_row = side->absolute;
    }
  }
  end = last->end;
  return reference;
}

size_t WordEnd(std::string_view text, size_t at) {
  while (at < text.size() && IsWordChar(text[at])) ++at;
  return at;
}

// A cell word at `at` that is a reference, not a function's name or a sheet's.
std::optional<CellAddress> CellAt(std::string_view text, size_t at, size_t& end) {
  // `end` is set even when no cell is found, so a caller must not use it after a failure.
  end = WordEnd(text, at);
  if (!EndsAt(text, end)) return std::nullopt;
  return ParseCell(text.substr(at, end - at));
}

// Tries whole columns, then whole rows, then a cell with an optional second corner. On success
// `end` is just past the reference.
std::optional<FormulaReference> ReferenceAt(std::string_view text, size_t at, size_t& end) {
  if (auto columns = LineRangeAt(text, at, true, end)) return columns;
  if (auto rows = LineRangeAt(text, at, false, end)) return rows;
  std::optional<CellAddress> first = CellAt(text, at, end);
  if (!first) return std::nullopt;
  FormulaReference reference;
  // A single cell fills both corners, so callers may treat first and last alike without asking for
  // the kind.
  reference.first = reference.last = *first;
  if (end < text.size() && text[end] == ':') {
    // The second corner gets its own end, because CellAt would overwrite `end` even on failure. In
    // A1:INDEX(B:B,2) the word after the colon is a call, so the reference is A1 alone and the
    // scan resumes at the colon.
    size_t last_end = 0;
    if (std::optional<CellAddress> last = CellAt(text, end + 1, last_end)) {
      reference.kind = FormulaReference::Kind::kArea;
      reference.last = *last;
      end = last_end;
    }
  }
  return reference;
}

// Table references name columns in brackets, nested, with ' escaping the
// next character; a column named Q1 is no cell. A workbook's number before a
// sheet ([1]Sheet1!A1) is passed over alike.
size_t BracketEnd(std::string_view text, size_t open) {
  // The depth returns to zero only at the bracket matching the one at `open`, so Table[[A1],[B1]]
  // is passed over in one go. An unclosed bracket runs to the end of the text.
  size_t close = open;
  for (int depth = 0; close < text.size(); ++close) {
    if (text[close] == '\'') {
      ++close;
    } else if (text[close] == '[') {
      ++depth;
    } else if (text[close] == ']' && --depth == 0) {
      return close + 1;
    }
  }
  return text.size();
}

void AppendColumn(std::string& out, int column, bool absolute) {
  if (absolute) out += '$';
  out += ColumnName(column);
}

void AppendRow(std::string& out, int row, bool absolute) {
  if (absolute) out += '$';
  out += std::to_string(row);
}

void AppendCell(std::string& out, const CellAddress& cell) {
  AppendColumn(out, cell.column, cell.absolute_column);
  AppendRow(out, cell.row, cell.absolute_row);
}

}  // namespace

std::optional<std::string> QualifiedSheet(std::string_view qualifier) {
  if (qualifier.empty() || qualifier.front() == '[') return std::nullopt;
  std::string name;
  if (qualifier.front() == '\'') {
    // The loop leaves out the outer quotes and keeps one of each doubled pair: 'It''s' becomes
    // It's.
    for (size_t i = 1; i + 1 < qualifier.size(); ++i) {
      name += qualifier[i];
      if (qualifier[i] == '\'') ++i;  // doubled inside
    }
  } else {
    name = qualifier;
  }
  // Neither can be part of a sheet's name.
  if (name.empty() || name.front() == '[' || name.find(':') != std::string::npos) {
    return std::nullopt;
  }
  return name;
}

std::string AddressText(const FormulaReference& reference) {
  std::string out;
  switch (reference.kind) {
    case FormulaReference::Kind::kCell:
      AppendCell(out, reference.first);
      break;
    case FormulaReference::Kind::kArea:
      AppendCell(out, reference.first);
      out += ':';
      AppendCell(out, reference.last);
      break;
    case FormulaReference::Kind::kRows:
      AppendRow(out, reference.first.row, reference.first.absolute_row);
      out += ':';
      AppendRow(out, reference.last.row, reference.last.absolute_row);
      break;
    case FormulaReference::Kind::kColumns:
      AppendColumn(out, reference.first.column, reference.first.absolute_column);
      out += ':';
      AppendColumn(out, reference.last.column, reference.last.absolute_column);
      break;
  }
  return out;
}

std::string RewriteReferences(std::string_view formula, const ReferenceRewrite& rewrite) {
  std::string out;
  out.reserve(formula.size() + 8);
  // The sheet named just before, and where the reference after its "!" starts.
  std::string_view qualifier;
  // npos matches no position of the scan, so no qualifier applies until a "!" has been passed.
  size_t qualified_at = std::string_view::npos;
  size_t bracket_start = 0, bracket_end = std::string_view::npos;
  // A name before "!" is a sheet's; counted back over a workbook's bracket
  // before it, or over the first sheet of a run (Sheet1:Sheet3!).
  auto take_qualifier = [&](size_t start, size_t bang) {
    // In [1]Sheet1!A1 the bracket runs from 0 to 3 and the name starts at 3, so the start goes
    // back to 0 and the qualifier is [1]Sheet1.
    if (start == bracket_end) {
      start = bracket_start;
    } else if (start > 0 && formula[start - 1] == ':') {
      size_t first = start - 1;
      while (first > 0 && (IsWordChar(formula[first - 1]) || formula[first - 1] == '\'')) --first;
      start = first;
    }
    // A view into `formula`, so a callback that keeps a reference beyond the formula's life must
    // copy the qualifier.
    qualifier = formula.substr(start, bang - start);
    qualified_at = bang + 1;
  };
  size_t i = 0;
  while (i < formula.size()) {
    const char c = formula[i];
    // The qualifier is dropped as soon as the scan stands elsewhere, so in Sheet2!A1+B1 it reaches
    // A1 but not B1.
    if (i != qualified_at) qualifier = {};
    if (c == '"') {
      const size_t end = QuotedEnd(formula, i);
      out.append(formula.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == '\'') {
      const size_t end = QuotedEnd(formula, i);
      out.append(formula.substr(i, end - i));
      if (end < formula.size() && formula[end] == '!') {
        take_qualifier(i, end);
        out += '!';
        i = end + 1;
      } else {
        i = end;
      }
      continue;
    }
    if (c == '[') {
      const size_t end = BracketEnd(formula, i);
      out.append(formula.substr(i, end - i));
      // Remembered so that a sheet's name starting right at bracket_end can be joined to its
      // workbook's bracket.
      bracket_start = i;
      bracket_end = end;
      i = end;
      continue;
    }
    const bool boundary = i == 0 || !IsWordChar(formula[i - 1]);
    if (IsWordChar(c) && boundary) {
      size_t end = 0;
      if (std::optional<FormulaReference> reference = ReferenceAt(formula, i, end)) {
        reference->qualifier = i == qualified_at ? qualifier : std::string_view();
        std::optional<std::string> replaced = rewrite(*reference);
        if (replaced) {
          // The sheet and its "!" are already in `out`, so the callback's text stands for the
          // address alone.
          out += *replaced;
        } else {
          out.append(formula.substr(i, end - i));
        }
        i = end;
        continue;
      }
      // The whole word is passed over, so that the end of a name such as LOG10 is not tried as a
      // reference of its own.
      end = WordEnd(formula, i);
      out.append(formula.substr(i, end - i));
      // An error's name (#REF!) is no sheet's.
      const bool error = i > 0 && formula[i - 1] == '#';
      // The digit test also covers #DIV/0!, where the word before the "!" is 0 and the character
      // before it is a slash, not "#".
      if (end < formula.size() && formula[end] == '!' && !error && !IsDigit(c)) {
        take_qualifier(i, end);
        out += '!';
        i = end + 1;
      } else {
        i = end;
      }
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// Shifts both corners and prints the result through AddressText. Moved by one row and two columns,
// =A1+$B$2 reads =C2+$B$2. A sheet before the address is kept, even when the address becomes
// #REF!.
std::string ShiftFormula(std::string_view formula, int row_offset, int column_offset) {
  using Kind = FormulaReference::Kind;
  return RewriteReferences(
      formula, [&](const FormulaReference& reference) -> std::optional<std::string> {
        FormulaReference moved = reference;
        // Whole columns carry no meaningful row and whole rows no meaningful column, so that
        // number is neither shifted nor checked.
        bool rows = reference.kind != Kind::kColumns, columns = reference.kind != Kind::kRows;
        for (CellAddress* side : {&moved.first, &moved.last}) {
          if (rows && !side->absolute_row) side->row += row_offset;
          if (columns && !side->absolute_column) side->column += column_offset;
          // The 1 stands in for the number not being tested. One corner off the sheet is enough to
          // turn the whole reference into #REF!.
          if ((rows && !InSheet(side->row, 1)) || (columns && !InSheet(1, side->column))) {
            return "#REF!";
          }
        }
        return AddressText(moved);
      });
}

}  // namespace tallyweave::embedded
