#include "tests/support/printers.h"

#include <charconv>
#include <cstdio>
#include <string>

#include "host/embedded/address.h"

namespace tallyweave::host {
namespace {

// The shortest decimal that reads back as the same double: the text form
// rounds to 15 digits, which would show two different ID numbers alike.
std::string ExactNumber(double number) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  return std::string(buffer, result.ptr);
}

std::string QuotedText(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
          quoted += hex;
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

}  // namespace

void PrintTo(const Value& value, std::ostream* out) {
  switch (value.kind()) {
    case Value::Kind::kEmpty:
      *out << "(empty)";
      return;
    case Value::Kind::kNumber:
      *out << ExactNumber(value.number());
      return;
    case Value::Kind::kText:
      *out << QuotedText(value.text());
      return;
    case Value::Kind::kDate:
      *out << "date " << TextOf(value) << " (serial " << ExactNumber(value.date().serial) << ")";
      return;
    case Value::Kind::kTruth:
      *out << (value.truth() ? "TRUE" : "FALSE");
      return;
    case Value::Kind::kError:
      *out << CellErrorText(value.error());
      return;
  }
}

void PrintTo(const Grid& grid, std::ostream* out) {
  *out << grid.rows() << "x" << grid.columns() << " {";
  for (int r = 1; r <= grid.rows(); ++r) {
    *out << (r > 1 ? ", {" : "{");
    for (int c = 1; c <= grid.columns(); ++c) {
      if (c > 1) *out << ", ";
      PrintTo(grid(r, c), out);
    }
    *out << "}";
  }
  *out << "}";
}

void PrintTo(ErrorKind kind, std::ostream* out) { *out << ErrorKindName(kind); }

}  // namespace tallyweave::host

namespace tallyweave::embedded {

void PrintTo(const Area& area, std::ostream* out) {
  if (!InSheet(area)) {
    *out << "rows " << area.first_row << " to " << area.last_row << ", columns "
         << area.first_column << " to " << area.last_column << " (not a rectangle of the sheet)";
    return;
  }
  *out << ColumnName(area.first_column) << area.first_row;
  if (area.first_row != area.last_row || area.first_column != area.last_column) {
    *out << ":" << ColumnName(area.last_column) << area.last_row;
  }
}

}  // namespace tallyweave::embedded
