#include "commands/merge/merge_table.h"

#include <gtest/gtest.h>

#include "tests/host/embedded/engine_fixture.h"

namespace tallyweave::commands::merge {
namespace {

using testing::GridOf;
using testing::GridsEqual;

using MergeTableTest = embedded::EngineTest;

// Sources from anywhere (another workbook, as the workbook merge has them),
// each over the width its caller gives, each written in one block with its
// values as they are.
TEST_F(MergeTableTest, SkipsRowsThatReadTheSameOverEachSourcesWidth) {
  auto sheet = NewSheet();
  Put(*sheet, "A1", GridOf({{"h1", "h2"}, {"a", "b"}}));
  MergeTable table(*sheet, 1);

  host::Grid first = GridOf({{"a", "b"}, {"007", "1/2"}, {"", ""}, {"x", ""}, {"007", "1/2"}});
  table.BeginSource(first, 2);
  for (int row = 1; row <= first.rows(); ++row) table.Offer(row);
  host.calls().Reset();
  table.Flush();
  EXPECT_EQ(host.calls().Of("Range.SetValuesAsIs"), 1u);

  host::Grid second = GridOf({{"a"}, {"ab"}, {"x"}, {"007"}});
  table.BeginSource(second, 1);
  for (int row = 1; row <= second.rows(); ++row) table.Offer(row);
  table.Flush();

  EXPECT_TRUE(GridsEqual(GridOf({{"h1", "h2"}, {"a", "b"}, {"007", "1/2"}, {"x"}, {"ab"}}),
                         std::get<host::Grid>(sheet->UsedRange()->Value())));
}

TEST_F(MergeTableTest, RowsGoInBelowTheHeaderEvenWhenTheTableIsShorter) {
  auto sheet = NewSheet();
  Put(*sheet, "A1", GridOf({{"h"}}));
  MergeTable table(*sheet, 3);
  host::Grid rows = GridOf({{"p"}, {"p"}});
  table.BeginSource(rows, 1);
  table.Offer(1);
  table.Offer(2);
  table.Flush();
  EXPECT_TRUE(GridsEqual(GridOf({{"h"}, {}, {}, {"p"}}),
                         std::get<host::Grid>(sheet->UsedRange()->Value())));
}

}  // namespace
}  // namespace tallyweave::commands::merge
