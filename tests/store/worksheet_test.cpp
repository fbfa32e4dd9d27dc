// The worksheet part as the store writes it, element by element.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <regex>

#include "store/internal.h"

namespace tallyweave::store::detail {
namespace {

using embedded::CellData;
using embedded::ColumnData;
using embedded::RowData;
using embedded::SheetData;
using ::testing::HasSubstr;

// The context of a book with one styled format: book format 1 is record 5.
struct Book {
  // Both vectors are indexed by the number a cell, row or column carries as its format: 0 gives
  // record 0 and 1 gives record 5, so a model format of 1 has to appear as s="5" or style="5" in
  // the XML.
  std::vector<bool> is_date{false, false};
  std::map<std::uint64_t, std::uint32_t> date_format;
  std::vector<std::uint32_t> records{0, 5};
  SharedStrings strings;
  // The context only points into this Book, so the Book must outlive it. For the same reason a
  // test can read `strings` after a write and find the texts that write collected.
  SheetContext context() {
    SheetContext c;
    c.is_date = &is_date;
    c.date_format = &date_format;
    c.record_of_format = &records;
    c.strings = &strings;
    return c;
  }
};

// With `kept` empty the document stays empty and its root is a null node, which stands for a sheet
// that was not read from a file.
std::string Write(const SheetData& sheet, Book& book, const std::string& kept = "",
                  bool selected = false) {
  pugi::xml_document doc;
  if (!kept.empty()) doc.load_string(kept.c_str());
  SheetContext context = book.context();
  context.selected = selected;
  return WorksheetXml(sheet, doc.document_element(), context);
}

// The book ends with the call, so a test that looks at the shared strings afterwards must pass its
// own.
std::string Write(const SheetData& sheet) {
  Book book;
  return Write(sheet, book);
}

TEST(WorksheetXml, ColumnsAlikeShareARecordThatCarriesEveryProperty) {
  SheetData sheet;
  ColumnData hidden;
  hidden.width = 9;
  hidden.hidden = true;
  hidden.custom_width = true;
  ColumnData grouped;
  grouped.outline_level = 1;
  grouped.collapsed = true;
  grouped.best_fit = true;
  grouped.phonetic = true;
  grouped.format = 1;
  // The map is keyed by column number from 1. Columns 2 and 3 are equal and adjacent, so they join
  // into min 2, max 3; 4 and 6 are equal too, but the gap at 5 keeps them in two records.
  sheet.columns = {{2, hidden}, {3, hidden}, {4, grouped}, {6, grouped}};
  EXPECT_THAT(
      Write(sheet),
      HasSubstr("<cols><col min=\"2\" max=\"3\" width=\"9\" hidden=\"1\" customWidth=\"1\"/>"
                "<col min=\"4\" max=\"4\" style=\"5\" bestFit=\"1\" phonetic=\"1\" "
                "outlineLevel=\"1\" collapsed=\"1\"/>"
                "<col min=\"6\" max=\"6\" style=\"5\" bestFit=\"1\" phonetic=\"1\" "
                "outlineLevel=\"1\" collapsed=\"1\"/></cols>"));
}

TEST(WorksheetXml, RowsSayWhetherTheirHeightWasSetOrMeasured) {
  SheetData sheet;
  sheet.rows.resize(3);
  sheet.rows[0].height = 20.25;
  // A measured height is written without customHeight, while the second row, whose flag stays
  // unset, gets customHeight="1". The third row has no height at all and so no ht.
  sheet.rows[0].auto_height = true;
  sheet.rows[1].height = 30;
  sheet.rows[2].format = 1;
  sheet.rows[2].hidden = true;
  sheet.rows[2].outline_level = 2;
  sheet.rows[2].collapsed = true;
  std::string xml = Write(sheet);
  EXPECT_THAT(xml, HasSubstr("<row r=\"1\" ht=\"20.25\"></row>"));
  EXPECT_THAT(xml, HasSubstr("<row r=\"2\" ht=\"30\" customHeight=\"1\"></row>"));
  EXPECT_THAT(xml, HasSubstr("<row r=\"3\" s=\"5\" customFormat=\"1\" hidden=\"1\" "
                             "outlineLevel=\"2\" collapsed=\"1\"></row>"));
}

TEST(WorksheetXml, AnArrayFormulaNamesItsBlockFromItsCell) {
  struct Case {
    int rows, columns;
    std::string formula;
  };
  for (const Case& c :
       {Case{3, 2, "<f t=\"array\" ref=\"B2:C4\">{1,2}</f>"},
        Case{1, 1, "<f t=\"array\" ref=\"B2\">{1,2}</f>"}, Case{0, 0, "<f>{1,2}</f>"}}) {
    SheetData sheet;
    sheet.rows.resize(2);
    sheet.rows[1].cells = {CellData{}, CellData{1.0}};
    // The formula sits in column 2 of the second row, B2. Three rows and two columns from there
    // end at C4, hence B2:C4; one by one is written as the single cell B2, and zero by zero is an
    // ordinary formula without a reference.
    sheet.rows[1].formulas = {{2, "={1,2}", c.rows, c.columns}};
    EXPECT_THAT(Write(sheet), HasSubstr("<c r=\"B2\">" + c.formula + "<v>1</v></c>"))
        << c.rows << "x" << c.columns;
  }
}

TEST(WorksheetXml, RunsAreWrittenOnlyWhileTheyAreTheCellsText) {
  const std::string runs = "<r><rPr><b/></rPr><t>红</t></r><r><t>字</t></r>";
  SheetData sheet;
  sheet.rows.resize(1);
  sheet.rows[0].cells = {CellData{"红字"}, CellData{"新值"}, CellData{"红字"}};
  // Columns 1 and 2 both carry runs spelling 红字. A1 still has that text and keeps them; B1 now
  // says 新值, so its runs are stale and must not be written.
  sheet.rows[0].rich = {{1, runs}, {2, runs}};
  Book book;
  std::string xml = Write(sheet, book);
  EXPECT_THAT(xml, HasSubstr("<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                             "<c r=\"C1\" t=\"s\"><v>2</v></c>"));
  // The plain "红字" of C1 is a string of its own: it has no runs.
  EXPECT_THAT(book.strings.Xml(), HasSubstr("<si>" + runs +
                                            "</si><si><t>新值</t></si>"
                                            "<si><t>红字</t></si></sst>"));
}

TEST(WorksheetXml, KeptElementsGoWhereTheFormatPutsThemAroundTheModelsOwn) {
  SheetData sheet;
  sheet.rows.resize(1);
  sheet.rows[0].cells = {CellData{1.0}};
  // An area is first row, first column, last row, last column: this one is A1:B1.
  sheet.merged = {{1, 1, 1, 2}};
  // Out of order on purpose, with an element the format does not know.
  std::string kept =
      "<worksheet xmlns=\"main\"><drawing r:id=\"rId1\"/><pageSetup paperSize=\"9\"/>"
      "<unknown/><hyperlinks/><sheetPr codeName=\"Sheet1\"/><conditionalFormatting/>"
      "<sheetProtection sheet=\"1\"/></worksheet>";
  Book book;
  std::string xml = Write(sheet, book, kept);
  std::vector<std::string> names;
  // Closing tags do not match, because a slash follows their bracket, so the names come out once
  // per element in document order.
  std::regex element("<([A-Za-z]+)[ />]");
  std::string body = xml.substr(xml.find("<worksheet"));
  for (auto it = std::sregex_iterator(body.begin(), body.end(), element);
       it != std::sregex_iterator(); ++it) {
    std::string name = (*it)[1];
    if (name != "row" && name != "c" && name != "v" && name != "sheetView" && name != "mergeCell") {
      names.push_back(name);
    }
  }
  // The kept elements land between those the writer makes itself: sheetProtection has to come
  // after sheetData but before mergeCells, and drawing goes last although it was first in the
  // input. The unknown element is absent.
  EXPECT_EQ(names, (std::vector<std::string>{"worksheet", "sheetPr", "dimension", "sheetViews",
                                             "sheetFormatPr", "sheetData", "sheetProtection",
                                             "mergeCells", "conditionalFormatting", "hyperlinks",
                                             "pageSetup", "drawing"}));
  // The kept root did not declare the r prefix that its drawing uses, so the writer has to add it
  // or the XML would not be well formed for a namespace-aware reader.
  EXPECT_THAT(xml, HasSubstr("<worksheet xmlns=\"main\" xmlns:r=\""));
}

TEST(WorksheetXml, TheFirstViewShowsWhetherTheSheetIsSelected) {
  std::string kept =
      "<worksheet><sheetViews><sheetView tabSelected=\"1\" zoomScale=\"150\" workbookViewId=\"0\"/>"
      "<sheetView workbookViewId=\"1\"/></sheetViews></worksheet>";
  SheetData sheet;
  Book book;
  // The kept view says selected, but the context decides: the mark goes while the zoom and the
  // second view stay. With no kept views, the last case, a plain one is made to carry the mark.
  EXPECT_THAT(Write(sheet, book, kept, false),
              HasSubstr("<sheetViews><sheetView zoomScale=\"150\" workbookViewId=\"0\"/>"
                        "<sheetView workbookViewId=\"1\"/></sheetViews>"));
  EXPECT_THAT(Write(sheet, book, kept, true),
              HasSubstr("<sheetViews><sheetView tabSelected=\"1\" zoomScale=\"150\" "
                        "workbookViewId=\"0\"/><sheetView workbookViewId=\"1\"/></sheetViews>"));
  EXPECT_THAT(Write(sheet, book, "", true),
              HasSubstr("<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/>"
                        "</sheetViews>"));
}

}  // namespace
}  // namespace tallyweave::store::detail
