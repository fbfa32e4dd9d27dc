/*
 * Checks on a small sheet that MeasureUsedRange reports sheet positions, not sizes, and that
 * ReadGrid gives a grid for a single cell as for a block.
 */
#include "commands/shared/sheet_grid.h"

#include <gtest/gtest.h>

#include "tests/host/embedded/engine_fixture.h"

namespace tallyweave::commands::shared {
namespace {

using testing::GridOf;
using testing::GridsEqual;

using SheetGridTest = embedded::EngineTest;

TEST_F(SheetGridTest, TheUsedRangeEndsInAbsoluteNumbersAndOneCellReadsAsAGrid) {
  auto sheet = NewSheet();
  Put(*sheet, "C3", GridOf({{"a", 1}, {host::Value(), true}}));  // C3:D4
  // A border without a value extends the used range, here from C3:D4 to C3:F7. That is 5 rows by 4
  // columns, yet the extent must say row 7 and column 6.
  sheet->RangeAt("F7")->SetBorderLineStyle(host::LineStyle::kContinuous);
  const UsedExtent extent = MeasureUsedRange(*sheet);
  EXPECT_EQ(extent.first_column, 3);
  EXPECT_EQ(extent.last_row, 7);
  EXPECT_EQ(extent.last_column, 6);

  EXPECT_TRUE(GridsEqual(GridOf({{"a"}}), ReadGrid(*sheet->RangeAt("C3"))));
  EXPECT_TRUE(GridsEqual(GridOf({{"a", 1}, {host::Value(), true}}),
                         ReadGrid(*sheet->RangeAt("C3:D4")), 3, 3));
}

}  // namespace
}  // namespace tallyweave::commands::shared
