#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tallyweave::host {

// The error values a cell can hold: the classic seven, then those of dynamic
// arrays and linked data types.
enum class CellError {
  kNull,
  kDiv0,
  kValue,
  kRef,
  kName,
  kNum,
  kNA,
  kGettingData,
  kSpill,
  kConnect,
  kBlocked,
  kUnknown,
  kField,
  kCalc,
  kBusy,
};

// How the host writes an error value in a cell: "#N/A", "#DIV/0!", ...
std::string_view CellErrorText(CellError error);
std::optional<CellError> CellErrorFromText(std::string_view text);

// A date (and time) as the host counts it: days since 1899-12-30, the
// fraction being the time of day; 60 is the host's 1900-02-29.
struct Date {
  double serial = 0;
  friend bool operator==(const Date&, const Date&) = default;
};

// A number the host keeps in a currency format and hands out as its currency
// type. It is a number to every rule here; only a write back to the host
// tells it apart, so that a copied amount stays an amount.
struct Currency {
  double amount = 0;
  friend bool operator==(const Currency&, const Currency&) = default;
};

// What the host delivers for one cell. Text is UTF-8.
class Value {
 public:
  enum class Kind { kEmpty, kNumber, kText, kDate, kTruth, kError };

  Value() = default;
  Value(double number) : v_(number) {}
  Value(int number) : v_(static_cast<double>(number)) {}
  Value(std::string text) : v_(std::move(text)) {}
  Value(const char* text) : v_(std::string(text)) {}
  Value(Date date) : v_(date) {}
  Value(bool truth) : v_(truth) {}
  Value(CellError error) : v_(error) {}
  Value(Currency amount) : v_(amount) {}
  // A text held once for every value made from it: the cells of a file that
  // name one shared string hold it once, not a copy each. It reads, compares
  // and writes as any text.
  static Value Shared(std::shared_ptr<const std::string> text) {
    Value value;
    value.v_ = SharedText{std::move(text)};
    return value;
  }

  Kind kind() const {
    if (std::holds_alternative<SharedText>(v_)) return Kind::kText;
    return is_currency() ? Kind::kNumber : static_cast<Kind>(v_.index());
  }
  bool is_empty() const { return kind() == Kind::kEmpty; }
  bool is_number() const { return kind() == Kind::kNumber; }
  bool is_text() const { return kind() == Kind::kText; }
  bool is_date() const { return kind() == Kind::kDate; }
  bool is_truth() const { return kind() == Kind::kTruth; }
  bool is_error() const { return kind() == Kind::kError; }
  // A number that came as currency: is_number() too.
  bool is_currency() const { return std::holds_alternative<Currency>(v_); }

  // Each accessor requires the matching kind.
  double number() const {
    return is_currency() ? std::get<Currency>(v_).amount : std::get<double>(v_);
  }
  const std::string& text() const {
    if (const auto* shared = std::get_if<SharedText>(&v_)) return *shared->text;
    return std::get<std::string>(v_);
  }
  // Whether the text is held once for many values (Shared).
  bool is_shared_text() const { return std::holds_alternative<SharedText>(v_); }
  Date date() const { return std::get<Date>(v_); }
  bool truth() const { return std::get<bool>(v_); }
  CellError error() const { return std::get<CellError>(v_); }

  // A shared text equals the same text held alone.
  friend bool operator==(const Value& a, const Value& b) {
    if (a.is_text() && b.is_text()) return a.text() == b.text();
    return a.v_ == b.v_;
  }

 private:
  struct SharedText {
    std::shared_ptr<const std::string> text;
    friend bool operator==(const SharedText& a, const SharedText& b) { return *a.text == *b.text; }
  };
  // Currency and shared texts last, so that the other alternatives stand at
  // their kinds.
  std::variant<std::monostate, double, std::string, Date, bool, CellError, Currency, SharedText> v_;
};

// A readable rendering for test failures and the command line: 12, "ab", #N/A,
// currency 12.5.
std::string DebugText(const Value& value);

// A rectangle of values, rows by columns, both counted from 1.
class Grid {
 public:
  Grid() = default;
  Grid(int rows, int columns)
      : rows_(rows), columns_(columns), cells_(static_cast<size_t>(rows) * columns) {}

  int rows() const { return rows_; }
  int columns() const { return columns_; }

  Value& operator()(int row, int column) { return cells_[Index(row, column)]; }
  const Value& operator()(int row, int column) const { return cells_[Index(row, column)]; }

  friend bool operator==(const Grid&, const Grid&) = default;

 private:
  size_t Index(int row, int column) const {
    return static_cast<size_t>(row - 1) * columns_ + (column - 1);
  }

  int rows_ = 0;
  int columns_ = 0;
  std::vector<Value> cells_;
};

// What reading a range gives: one value for a single cell, else a grid.
using RangeValue = std::variant<Value, Grid>;

// --- The conversions the commands lean on -----------------------------------

// The text form of a value, as row texts, lookups and sheet names use it.
// Numbers: plain decimal with up to 15 significant digits (123, 0.3, -1.5,
// 123456789012345); magnitudes from 1E15 up or below 1E-5 in exponent form
// (1E+15, 1.5E-07). Dates: yyyy/m/d, with h:mm:ss when there is a time of
// day, and only h:mm:ss before the first day. Truth values: TRUE, FALSE.
// Empty: the empty text. An error value has no text form: kTypeMismatch.
std::string TextOf(const Value& value);

// The number text alone, by the same rule.
std::string NumberText(double number);

// The number a text begins with: blanks (space, tab, line feed, carriage
// return) are passed over wherever they stand; then a sign, digits with at
// most one decimal point, and an exponent (E or D, a sign, digits). Reading
// stops at the first character that cannot continue the number; a text that
// does not begin with a number gives 0.
double LeadingNumber(std::string_view text);

// A text that reads as a number as a whole: blanks around it, a sign, digits
// with at most one decimal point, an optional exponent. Nothing else.
std::optional<double> NumberFromText(std::string_view text);

// A value as one side of an addition: empty 0, a number or date itself, a text
// that reads as a number, a truth value -1 (true) or 0 (false). Any other
// text and an error value cannot be added: no value.
std::optional<double> AsAddend(const Value& value);

// The host's ISNUMBER: true for numbers and dates only.
bool IsNumber(const Value& value);

// A number as the host's conversion to a whole number takes it: to the
// nearest whole number, halves to the even one (0.5 -> 0, 1.5 -> 2, 2.5 -> 2,
// -2.5 -> -2), so that 2.4 header rows are 2. Beyond the 32-bit range, and
// for what is not a finite number, an overflow (kOverflow).
int WholeNumber(double number);

}  // namespace tallyweave::host
