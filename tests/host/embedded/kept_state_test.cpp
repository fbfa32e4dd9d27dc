// What the engine keeps of a sheet between calls (its used range, the block
// a border was last set over, the rows a height was last set on) must leave
// every call as it would be on a sheet found afresh. Two hosts take the same
// seeded random calls; one forgets what it keeps before each call (an Edit
// that changes nothing does), and after each call both sheets must be the
// same, cell by cell, format by format, and have the same used range.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/embedded/embedded_host.h"
#include "host/embedded/model.h"
#include "host/host.h"

namespace tallyweave::embedded {
namespace {

constexpr int kRows = 14;
constexpr int kColumns = 6;

struct Side {
  Side() {
    book = host.NewWorkbook({"Sheet1"});
    sheet = book->Worksheets()->Item(1);
  }
  EmbeddedHost host;
  host::WorkbookPtr book;
  host::SheetPtr sheet;
};

class Calls {
 public:
  explicit Calls(unsigned seed) : random_(seed) {}

  // One call, the same on both sides; its text for the failure message.
  std::function<std::string(host::Sheet&)> Next() {
    const int first_row = Pick(1, kRows), first_column = Pick(1, kColumns);
    const int rows = Pick(1, 4), columns = Pick(1, kColumns - first_column + 1);
    // Most writes go below what is there, as a table grows.
    const int kind = Pick(0, 9);
    const std::string where = "(" + std::to_string(first_row) + "," + std::to_string(first_column) +
                              ") " + std::to_string(rows) + "x" + std::to_string(columns);
    auto at = [=](host::Sheet& sheet) {
      return sheet.Cells(first_row, first_column)->Resize(rows, columns);
    };
    switch (kind) {
      case 0:
      case 1:
      case 2: {
        host::Grid grid(rows, columns);
        for (int r = 1; r <= rows; ++r) {
          for (int c = 1; c <= columns; ++c) grid(r, c) = AValue();
        }
        const bool as_is = Pick(0, 1) == 0;
        return [=](host::Sheet& sheet) {
          if (as_is) {
            at(sheet)->SetValuesAsIs(grid);
          } else {
            at(sheet)->SetValue(grid);
          }
          return std::string(as_is ? "values as is " : "values ") + where;
        };
      }
      case 3: {
        const host::Value value = AValue();
        return [=](host::Sheet& sheet) {
          at(sheet)->SetValue(value);
          return "fill " + where;
        };
      }
      case 4:
      case 5: {
        const bool none = Pick(0, 4) == 0;
        return [=](host::Sheet& sheet) {
          at(sheet)->SetBorderLineStyle(none ? host::LineStyle::kNone
                                             : host::LineStyle::kContinuous);
          return std::string(none ? "no borders " : "borders ") + where;
        };
      }
      case 6: {
        const double points = Pick(0, 1) == 0 ? 27 : 12;
        return [=](host::Sheet& sheet) {
          sheet.Rows(std::to_string(first_row) + ":" + std::to_string(first_row + rows - 1))
              ->SetRowHeight(points);
          return "height " + std::to_string(points) + " " + where;
        };
      }
      case 7: {
        const bool insert = Pick(0, 1) == 0;
        return [=](host::Sheet& sheet) {
          auto whole = at(sheet)->EntireRow();
          if (insert) {
            whole->Insert(std::nullopt);
          } else {
            whole->Delete();
          }
          return std::string(insert ? "insert rows " : "delete rows ") + where;
        };
      }
      case 8: {
        const int to_row = Pick(1, kRows), to_column = Pick(1, kColumns - columns + 1);
        return [=](host::Sheet& sheet) {
          at(sheet)->Copy();
          sheet.Cells(to_row, to_column)->PasteSpecial(host::PasteType::kFormats);
          return "paste formats " + where + " to (" + std::to_string(to_row) + "," +
                 std::to_string(to_column) + ")";
        };
      }
      default: {
        const bool whole = Pick(0, 1) == 0;
        return [=](host::Sheet& sheet) {
          auto range = at(sheet);
          if (whole) {
            range->EntireRow()->Delete();
          } else {
            range->Delete();
          }
          return std::string(whole ? "delete whole rows " : "delete cells ") + where;
        };
      }
    }
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  host::Value AValue() {
    switch (Pick(0, 6)) {
      case 0:
        return host::Value();
      case 1:
        return host::Value(std::string());
      case 2:
        return host::Value(host::Currency{Pick(1, 99) / 4.0});
      case 3:
        return host::Value(std::string("t") + std::to_string(Pick(0, 9)));
      default:
        return host::Value(Pick(0, 9));
    }
  }

  std::mt19937 random_;
};

TEST(KeptStateTest, EveryCallLeavesTheSheetAsOnASheetFoundAfresh) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    Side kept, fresh;
    Calls calls(seed);
    std::string done;
    for (int step = 0; step < 120; ++step) {
      auto call = calls.Next();
      fresh.host.Edit(*fresh.book, [](BookData&) {});
      std::string text;
      bool kept_failed = false, fresh_failed = false;
      try {
        text = call(*kept.sheet);
      } catch (const host::HostError&) {
        kept_failed = true;
      }
      try {
        text = call(*fresh.sheet);
      } catch (const host::HostError&) {
        fresh_failed = true;
      }
      done += text + "\n";
      ASSERT_EQ(kept_failed, fresh_failed) << "seed " << seed << ":\n" << done;
      ASSERT_EQ(kept.sheet->UsedRange()->Address(), fresh.sheet->UsedRange()->Address())
          << "seed " << seed << ":\n"
          << done;
      ASSERT_TRUE(kept.host.data(*kept.book) == fresh.host.data(*fresh.book))
          << "seed " << seed << ":\n"
          << done;
    }
  }
}

}  // namespace
}  // namespace tallyweave::embedded
