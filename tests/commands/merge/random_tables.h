#pragma once

// Random tables for the merge commands' differential tests: texts that read
// the same or almost (spaces, case, where the cells split), texts that look
// like other values and must stay texts, values of every other kind, rows
// that several sheets share, and used ranges away from A1. One seed, one
// sequence of tables.

#include <random>
#include <string>
#include <vector>

#include "host/value.h"
#include "tests/support/workbook.h"

namespace tallyweave::testing {

class RandomTables {
 public:
  explicit RandomTables(unsigned seed) : rng_(seed) {
    for (int i = 0; i < 6; ++i) shared_rows_.push_back(RandomRow(1 + Below(5)));
  }

 protected:
  using Value = host::Value;

  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // Texts that read the same or almost, values of every other kind; empty
  // cells most often.
  Value RandomValue() {
    static const std::vector<Value> kPool = [] {
      std::vector<Value> pool;
      for (const char* text :
           {"a",    "b",    "ab",   "c",   "bc",   "A",    " a",   "a ",   " ",
            "  ",   "",     "ｘ",   "x y", "合并", "1",    "2.5",  "2.50", "001",
            "TRUE", "true", "#N/A", "1/2", "-0",   "=1+1", "'abc", "50%",  "110101199202021234"}) {
        pool.emplace_back(text);
      }
      for (const Value& other :
           {Value(1), Value(2.5), Value(true), Value(false), Value(host::Date{45000.5}),
            Value(host::CellError::kNA), Value(host::CellError::kDiv0)}) {
        pool.push_back(other);
      }
      return pool;
    }();
    return Below(5) < 2 ? Value()
                        : kPool[static_cast<size_t>(Below(static_cast<int>(kPool.size())))];
  }

  std::vector<Value> RandomRow(int width) {
    std::vector<Value> row;
    for (int c = 0; c < width; ++c) row.push_back(RandomValue());
    return row;
  }

  // A row of the sheet's width: often one that other sheets have too, as it is
  // or slightly changed; sometimes empty, spaces only or empty texts only.
  std::vector<Value> MakeRow(int width) {
    std::vector<Value> row;
    switch (Below(10)) {
      case 0:
      case 1:
      case 2:
        row = shared_rows_[static_cast<size_t>(Below(static_cast<int>(shared_rows_.size())))];
        break;
      case 3:
        row = Changed(
            shared_rows_[static_cast<size_t>(Below(static_cast<int>(shared_rows_.size())))]);
        break;
      case 4:
        row.assign(static_cast<size_t>(width), Value());
        break;
      case 5:
        for (int c = 0; c < width; ++c) row.push_back(Below(2) ? Value(" ") : Value());
        break;
      case 6:
        for (int c = 0; c < width; ++c) row.push_back(Below(2) ? Value("") : Value());
        break;
      default:
        row = RandomRow(width);
        break;
    }
    row.resize(static_cast<size_t>(width));
    return row;
  }

  // The same row text told apart, or not, by spaces, case or where the cells split.
  std::vector<Value> Changed(std::vector<Value> row) {
    const size_t at = static_cast<size_t>(Below(static_cast<int>(row.size())));
    const std::string text = row[at].is_text() ? row[at].text() : "a";
    switch (Below(4)) {
      case 0:
        row[at] = Value(" " + text);
        break;
      case 1:
        row[at] = Value(text + " ");
        break;
      case 2:
        row[at] = Value(text == "a" ? std::string("A") : text + "a");
        break;
      default:
        if (at + 1 < row.size() && row[at + 1].is_text() && !text.empty() &&
            static_cast<unsigned char>(text.back()) < 0x80) {
          row[at + 1] = Value(text.substr(text.size() - 1) + row[at + 1].text());
          row[at] = Value(text.substr(0, text.size() - 1));
        }
        break;
    }
    return row;
  }

  SheetSetup MakeSheet(const std::string& name) {
    const int width = 1 + Below(5);
    const int rows = Below(11);
    SheetSetup sheet{name, host::Grid(rows, width)};
    for (int r = 1; r <= rows; ++r) {
      const auto row = MakeRow(width);
      for (int c = 1; c <= width; ++c) sheet.cells(r, c) = row[static_cast<size_t>(c - 1)];
    }
    if (Below(4) == 0) {
      sheet.row = 1 + Below(3);
      sheet.column = 1 + Below(3);
    }
    return sheet;
  }

 private:
  std::mt19937 rng_;
  std::vector<std::vector<Value>> shared_rows_;
};

}  // namespace tallyweave::testing
