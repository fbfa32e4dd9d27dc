#include "host/embedded/address.h"

#include <gtest/gtest.h>

#include "tests/support/printers.h"

namespace tallyweave::embedded {
namespace {

TEST(ColumnNameTest, LettersBothWays) {
  struct Case {
    int column;
    const char* letters;
  };
  for (const Case& c : {Case{1, "A"}, Case{26, "Z"}, Case{27, "AA"}, Case{52, "AZ"},
                        Case{703, "AAA"}, Case{16384, "XFD"}}) {
    EXPECT_EQ(ColumnName(c.column), c.letters);
    EXPECT_EQ(ColumnNumber(c.letters), c.column) << c.letters;
  }
  EXPECT_EQ(ColumnNumber("xfd"), 16384);
  EXPECT_EQ(ColumnNumber("XFE"), std::nullopt);
  EXPECT_EQ(ColumnNumber("AAAA"), std::nullopt);
  EXPECT_EQ(ColumnNumber(""), std::nullopt);
}

TEST(AbsoluteAddressTest, FormsOfTheHost) {
  struct Case {
    Area area;
    const char* address;
  };
  for (const Case& c : {
           Case{{1, 1, 1, 1}, "$A$1"},
           Case{{1, 1, 30, 6}, "$A$1:$F$30"},
           Case{{2, 1, 30, kMaxColumns}, "$2:$30"},
           Case{{5, 1, 5, kMaxColumns}, "$5:$5"},
           Case{{1, 1, kMaxRows, 3}, "$A:$C"},
           Case{{1, 2, kMaxRows, 2}, "$B:$B"},
           Case{{1, 1, kMaxRows, kMaxColumns}, "$1:$1048576"},
           Case{{kMaxRows, kMaxColumns, kMaxRows, kMaxColumns}, "$XFD$1048576"},
       }) {
    EXPECT_EQ(AbsoluteAddress(c.area), c.address);
  }
}

TEST(ParseAreaTest, AcceptsWhatTheHostReads) {
  struct Case {
    const char* text;
    Area area;
  };
  for (const Case& c : {
           Case{"B2", {2, 2, 2, 2}},
           Case{"$B$2", {2, 2, 2, 2}},
           Case{"b$2", {2, 2, 2, 2}},
           Case{"$A$1:$F$30", {1, 1, 30, 6}},
           Case{"D9:B2", {2, 2, 9, 4}},  // corners in any order
           Case{"A:C", {1, 1, kMaxRows, 3}},
           Case{"$C:$A", {1, 1, kMaxRows, 3}},
           Case{"2:30", {2, 1, 30, kMaxColumns}},
           Case{"$2:$30", {2, 1, 30, kMaxColumns}},
           Case{"XFD1048576", {kMaxRows, kMaxColumns, kMaxRows, kMaxColumns}},
       }) {
    std::optional<Area> area = ParseArea(c.text);
    ASSERT_TRUE(area.has_value()) << c.text;
    EXPECT_EQ(*area, c.area) << c.text;
  }
}

TEST(ParseAreaTest, RefusesAnythingElse) {
  for (const char* text :
       {"", "A", "5", "A0", "A1048577", "XFE1", "A1:", ":A1", "A1:C", "A:3", "1:A1", "A1 B2",
        "A1:B2:C3", "$$A1", "A$$1", "A$", "1A", "A1,B2", "R1C1"}) {
    EXPECT_EQ(ParseArea(text), std::nullopt) << text;
  }
}

TEST(ParseRowsTest, OneRowOrABlock) {
  EXPECT_EQ(ParseRows("5"), (Area{5, 1, 5, kMaxColumns}));
  EXPECT_EQ(ParseRows("2:30"), (Area{2, 1, 30, kMaxColumns}));
  EXPECT_EQ(ParseRows("30:2"), (Area{2, 1, 30, kMaxColumns}));
  for (const char* text : {"", "0", "0:3", "2:", "A", "A1:B2", "1048577"}) {
    EXPECT_EQ(ParseRows(text), std::nullopt) << text;
  }
}

TEST(ParseReferenceTest, SheetAndBookQualifiers) {
  struct Case {
    const char* text;
    const char* book;
    const char* sheet;
    Area area;
  };
  for (const Case& c : {
           Case{"$B$2", "", "", {2, 2, 2, 2}},
           Case{"=B2:C3", "", "", {2, 2, 3, 3}},
           Case{"Sheet1!$A$1:$F$30", "", "Sheet1", {1, 1, 30, 6}},
           Case{"'My Sheet'!B2", "", "My Sheet", {2, 2, 2, 2}},
           Case{"'It''s'!A1", "", "It's", {1, 1, 1, 1}},
           Case{"汇总表!A1", "", "汇总表", {1, 1, 1, 1}},
           Case{"[Book1]Sheet1!A1", "Book1", "Sheet1", {1, 1, 1, 1}},
           Case{"'[1月.xlsx]My Sheet'!$2:$3", "1月.xlsx", "My Sheet", {2, 1, 3, kMaxColumns}},
       }) {
    std::optional<Reference> reference = ParseReference(c.text);
    ASSERT_TRUE(reference.has_value()) << c.text;
    EXPECT_EQ(reference->book, c.book) << c.text;
    EXPECT_EQ(reference->sheet, c.sheet) << c.text;
    EXPECT_EQ(reference->area, c.area) << c.text;
  }
  for (const char* text : {"Sheet1!", "!A1", "'Sheet1!A1", "'Sheet1'A1", "''!A1", "[]S!A1",
                           "[Book1]!A1", "Sheet1!nothing", "abc"}) {
    EXPECT_EQ(ParseReference(text), std::nullopt) << text;
  }
}

TEST(SheetReferenceTest, AQuotedNameUnlessItIsAPlainIdentifier) {
  EXPECT_EQ(SheetPrefix("Sheet1"), "Sheet1");
  EXPECT_EQ(SheetPrefix("_data"), "_data");
  EXPECT_EQ(SheetPrefix("数据"), "'数据'");
  EXPECT_EQ(SheetPrefix("My Sheet"), "'My Sheet'");
  EXPECT_EQ(SheetPrefix("A1"), "'A1'") << "a name that reads as a cell";
  EXPECT_EQ(SheetPrefix("2024"), "'2024'");
  EXPECT_EQ(SheetPrefix("Bob's"), "'Bob''s'");
}

TEST(SheetReferenceTest, RenamesEveryReferenceToTheSheetAndNothingElse) {
  struct Case {
    const char* formula;
    const char* renamed;
  };
  for (const Case& c : std::vector<Case>{
           {"'链接'!$A$1:$D$20", "'链接 (2)'!$A$1:$D$20"},
           {"链接!$A$1:$D$20", "'链接 (2)'!$A$1:$D$20"},
           {"'链接'!$1:$1,'链接'!$A:$A", "'链接 (2)'!$1:$1,'链接 (2)'!$A:$A"},
           {"SUM(链接!A1,其他链接!A1)", "SUM('链接 (2)'!A1,其他链接!A1)"},
           {"'x链接'!A1&\"链接!A1\"", "'x链接'!A1&\"链接!A1\""},
           {"'链接''s'!A1", "'链接''s'!A1"},
           {"[1]链接!A1+链接!A1", "[1]链接!A1+'链接 (2)'!A1"},
       }) {
    EXPECT_EQ(WithSheetRenamed(c.formula, "链接", "链接 (2)"), c.renamed) << c.formula;
  }
  EXPECT_EQ(WithSheetRenamed("'My Sheet'!A1+Sheet1!B2", "My Sheet", "Sheet1"),
            "Sheet1!A1+Sheet1!B2");
}

TEST(QuotedEndTest, PastTheClosingQuoteWithDoubledQuotesInside) {
  const struct {
    const char* formula;
    size_t open;
    size_t end;
  } cases[] = {
      {"'a b'!A1", 0, 5},      {"'it''s'!A1", 0, 7}, {"=\"x\"\"y\"&1", 1, 7},
      {"=\"x\"&'s'!A1", 1, 4}, {"='open!A1", 1, 9},  {"=\"\"", 1, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(QuotedEnd(c.formula, c.open), c.end) << c.formula;
}

}  // namespace
}  // namespace tallyweave::embedded
