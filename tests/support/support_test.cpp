// The test support's own failure messages: a check that passes a wrong result, or
// says too little to find the fault, would hide faults in every other test.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/expect_host_error.h"
#include "tests/support/grid_compare.h"
#include "tests/support/printers.h"

namespace tallyweave::testing {
namespace {

using host::CellError;
using host::Date;
using host::ErrorKind;
using host::HostError;
using host::Value;

TEST(Printers, ShowEachKindApart) {
  struct Case {
    Value value;
    const char* shown;
  };
  const Case cases[] = {
      {Value(), "(empty)"},
      {Value(12), "12"},
      {Value(110101199202021234.0), "110101199202021232"},
      {Value(0.1), "0.1"},
      {Value("007"), "\"007\""},
      {Value("a\r\n\"b\""), "\"a\\r\\n\\\"b\\\"\""},
      {Value("TRUE"), "\"TRUE\""},
      {Value(true), "TRUE"},
      {Value("#N/A"), "\"#N/A\""},
      {Value(CellError::kNA), "#N/A"},
      {Value(Date{45301}), "date 2024/1/10 (serial 45301)"},
  };
  for (const Case& c : cases) EXPECT_EQ(::testing::PrintToString(c.value), c.shown);
}

TEST(Printers, GridsAreaAndKinds) {
  EXPECT_EQ(::testing::PrintToString(GridOf({{"名称", "数量"}, {"a", 1}})),
            "2x2 {{\"名称\", \"数量\"}, {\"a\", 1}}");
  EXPECT_EQ(::testing::PrintToString(embedded::Area{2, 2, 5, 4}), "B2:D5");
  EXPECT_EQ(::testing::PrintToString(embedded::Area{3, 1, 3, 1}), "A3");
  EXPECT_EQ(::testing::PrintToString(embedded::Area{5, 1, 2, 1}),
            "rows 5 to 2, columns 1 to 1 (not a rectangle of the sheet)");
  EXPECT_EQ(::testing::PrintToString(ErrorKind::kNameRefused), "name refused");
}

void Throw(ErrorKind kind, const char* message) { throw HostError(kind, message); }

TEST(ExpectHostError, PassesOnTheKindAndAPartOfTheMessage) {
  EXPECT_HOST_ERROR(Throw(ErrorKind::kFile, "'a.xlsx' is not a zip package"), ErrorKind::kFile,
                    "not a zip");
  EXPECT_HOST_ERROR(Throw(ErrorKind::kFile, "anything"), ErrorKind::kFile, "");
}

TEST(ExpectHostError, SaysWhatHappenedInstead) {
  EXPECT_NONFATAL_FAILURE(EXPECT_HOST_ERROR((void)0, ErrorKind::kFile, ""),
                          "(void)0 succeeded, expected file");
  EXPECT_NONFATAL_FAILURE(
      EXPECT_HOST_ERROR(Throw(ErrorKind::kNotFound, "no sheet"), ErrorKind::kFile, ""),
      "failed with not found \"no sheet\", expected file");
  EXPECT_NONFATAL_FAILURE(
      EXPECT_HOST_ERROR(Throw(ErrorKind::kFile, "damaged zip"), ErrorKind::kFile, "not a zip"),
      "failed with the message \"damaged zip\", expected file with \"not a zip\"");
  EXPECT_NONFATAL_FAILURE(EXPECT_HOST_ERROR(throw std::logic_error("broken"), ErrorKind::kFile, ""),
                          "threw a non-host exception \"broken\"");
  EXPECT_NONFATAL_FAILURE(EXPECT_HOST_ERROR((void)0, ErrorKind::kFile, "") << "case 7", "case 7");
}

TEST(GridsEqual, NamesTheFirstDifferingCellAtItsSheetAddress) {
  const auto result =
      GridsEqual(GridOf({{"a", 1}, {"b", 2}}), GridOf({{"a", 1}, {"b", "2"}}), 3, 2);
  ASSERT_FALSE(result);
  EXPECT_STREQ(result.message(), "C4: expected 2, got \"2\"");
  const auto size = GridsEqual(GridOf({{1}}), GridOf({{1, 2}}));
  ASSERT_FALSE(size);
  EXPECT_STREQ(size.message(),
               "size: expected 1x1, got 1x2\n  expected: 1x1 {{1}}\n  got:      1x2 {{1, 2}}");
}

}  // namespace
}  // namespace tallyweave::testing
