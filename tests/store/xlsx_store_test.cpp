/*
 * Checks the workbook store in both directions. For reading, packages are put together in memory
 * by Package and Zip, or written by the Python script, and the resulting BookData is compared cell
 * by cell. For saving, a model goes through XlsxStore::Save, and the file is then judged by the
 * script's package check, by openpyxl's dump, by its raw zip entries and by loading it again. Rows
 * and columns passed to the helpers count from 1, while the vectors behind them, the sheets and
 * the formats count from 0. A test calls Folder once, before it writes files.
 */
#include "store/xlsx_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "host/embedded/formats.h"
#include "host/host_error.h"
#include "tests/store/zip_parts.h"
#include "tests/support/expect_host_error.h"

namespace tallyweave::store {
namespace {

using embedded::BookData;
using embedded::CellData;
using embedded::Format;
using embedded::SheetData;
using host::CellError;
using host::Date;
using host::ErrorKind;
using host::HostError;
using host::Value;
using ::testing::HasSubstr;

namespace fs = std::filesystem;
using Parts = std::vector<std::pair<std::string, std::string>>;
using testing::Zip;

// A fresh folder per test, and per process: two build trees may run the same
// test at the same time.
fs::path Folder() {
  // The name is built from suite, test and process id. The folder is emptied on the way, so a
  // second call within one test would delete what that test had already written; keep the returned
  // path instead.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path folder =
      fs::path(::testing::TempDir()) / "store_tests" /
      (std::string(info->test_suite_name()) + "." + info->name() + "." + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// The output goes to a file named after the path with .out added, which for a folder lies beside
// it and not inside. A failing script is reported by the expectation, yet whatever it printed is
// still returned. Error output is not captured and shows up in the test log.
std::string RunScript(const std::string& mode, const fs::path& path) {
  fs::path out = path.string() + ".out";
  std::string command = std::string(TALLYWEAVE_PYTHON) + " " + TALLYWEAVE_STORE_SCRIPT + " " +
                        mode + " '" + path.string() + "' > '" + out.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The package structure a strict reader insists on (see the script's check).
void ExpectSoundPackage(const fs::path& path) {
  // The check prints nothing for a sound file, so comparing with the empty string puts the
  // problems it found into the failure message.
  std::string problems = RunScript("check", path);
  EXPECT_EQ(problems, "") << path;
}

// A set forgets order and repetition, so tests built on it ask whether a line is present and not
// where.
std::set<std::string> Lines(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

std::set<std::string> PartNames(const fs::path& path) {
  std::set<std::string> names;
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  // The null test comes first in the condition because a failed open leaves no archive to count.
  // Such a file yields an empty set, so an expectation that a part is present fails on it.
  for (zip_int64_t i = 0; archive != nullptr && i < zip_get_num_entries(archive, 0); ++i) {
    names.insert(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
  }
  // Discarding closes the archive without writing anything back, which is all that reading needs.
  if (archive != nullptr) zip_discard(archive);
  return names;
}

// One part of a saved file, empty when it has none.
std::string Entry(const fs::path& path, const std::string& name) {
  // A file that does not open and a part that does not exist both give an empty string. An
  // expectation that some text is absent would therefore pass for a missing part; pair it with one
  // for text that must be there.
  std::string data;
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) return data;
  zip_stat_t st;
  if (zip_stat(archive, name.c_str(), 0, &st) == 0) {
    if (zip_file_t* file = zip_fopen(archive, name.c_str(), 0)) {
      // The size in the entry's record is the uncompressed one, so the buffer fits the whole part
      // and a single read fills it.
      data.resize(st.size);
      zip_fread(file, data.data(), st.size);
      zip_fclose(file);
    }
  }
  zip_discard(archive);
  return data;
}

// The leading space lets this follow an element name directly, as in "<workbook" + kMain.
constexpr const char* kMain =
    R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
constexpr const char* kRelType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// A package as Excel lays it out: sheets given as (name, part body) with
// shared strings and styles optional; `workbook_extra` goes into the workbook.
Parts Package(const std::vector<std::pair<std::string, std::string>>& sheets,
              const std::string& strings = "", const std::string& styles = "",
              const std::string& workbook_extra = "") {
  // The workbook and its relationships grow side by side and are added last, because the optional
  // strings and styles parts still append relationships after the sheets are done.
  Parts parts;
  parts.emplace_back(
      "[Content_Types].xml",
      R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/></Types>)");
  parts.emplace_back(
      "_rels/.rels",
      std::string(
          R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type=")") +
          kRelType + R"(officeDocument" Target="xl/workbook.xml"/></Relationships>)");
  std::string workbook = std::string("<workbook") + kMain + ">" + workbook_extra + "<sheets>";
  std::string rels =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // One number, counted from 1, serves as sheet id, relationship id and part name: the first
    // sheet is rId1 in xl/worksheets/sheet1.xml. Tests that replace, remove or link parts rely on
    // these names.
    std::string n = std::to_string(i + 1);
    workbook +=
        "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    // Targets are relative to the folder of the workbook part, so worksheets/sheet1.xml means
    // xl/worksheets/sheet1.xml.
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRelType +
            "worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    parts.emplace_back("xl/worksheets/sheet" + n + ".xml",
                       std::string("<worksheet") + kMain + ">" + sheets[i].second + "</worksheet>");
  }
  workbook += "</sheets></workbook>";
  if (!strings.empty()) {
    // rIdS and rIdT cannot collide with the numbered ids of the sheets, however many there are.
    rels += std::string("<Relationship Id=\"rIdS\" Type=\"") + kRelType +
            "sharedStrings\" Target=\"sharedStrings.xml\"/>";
    parts.emplace_back("xl/sharedStrings.xml",
                       std::string("<sst") + kMain + ">" + strings + "</sst>");
  }
  if (!styles.empty()) {
    rels += std::string("<Relationship Id=\"rIdT\" Type=\"") + kRelType +
            "styles\" Target=\"styles.xml\"/>";
    parts.emplace_back("xl/styles.xml",
                       std::string("<styleSheet") + kMain + ">" + styles + "</styleSheet>");
  }
  rels += "</Relationships>";
  parts.emplace_back("xl/workbook.xml", workbook);
  parts.emplace_back("xl/_rels/workbook.xml.rels", rels);
  return parts;
}

// Rows and cells are stored only as far as the sheet needs them, so a position past the end counts
// as an empty cell. The empty value is static because the function returns a reference.
const Value& At(const SheetData& sheet, int row, int column) {
  static const Value kEmpty;
  if (row > static_cast<int>(sheet.rows.size())) return kEmpty;
  const auto& cells = sheet.rows[row - 1].cells;
  return column > static_cast<int>(cells.size()) ? kEmpty : cells[column - 1].value;
}

// Unlike At this has no guard for positions past the end: the cell must exist in the model. Its
// format is an index into the formats of the whole book.
const Format& FormatAt(const BookData& book, const SheetData& sheet, int row, int column) {
  return book.formats[sheet.rows[row - 1].cells[column - 1].format];
}

// Formulas are kept in a list beside the cells, each with its column from 1 and a text that starts
// with "=". A cell without one gives an empty string.
std::string FormulaAt(const SheetData& sheet, int row, int column) {
  for (const auto& formula : sheet.rows[row - 1].formulas) {
    if (formula.column == column) return formula.text;
  }
  return {};
}

SheetData Named(const std::string& name) {
  SheetData sheet;
  sheet.name = name;
  return sheet;
}

// --- Reading -------------------------------------------------------------------

TEST(XlsxRead, OpenpyxlWorkbook) {
  fs::path folder = Folder();
  RunScript("make", folder);
  BookData book = XlsxStore().Load((folder / "interop.xlsx").string());

  ASSERT_EQ(book.sheets.size(), 4u);
  EXPECT_EQ(book.sheets[0].name, "数据");
  EXPECT_EQ(book.sheets[1].visibility, embedded::Visibility::kHidden);
  EXPECT_EQ(book.sheets[2].visibility, embedded::Visibility::kVeryHidden);
  EXPECT_EQ(book.sheets[3].name, "Last");
  // The index counts hidden sheets as well: 3 is "Last", behind one hidden and one very hidden
  // sheet.
  EXPECT_EQ(book.active_sheet, 3);
  ASSERT_EQ(book.defined_names.size(), 1u);
  EXPECT_EQ(book.defined_names[0].name, "Total");
  EXPECT_EQ(book.defined_names[0].refers_to, "'数据'!$B$1:$B$3");

  const SheetData& data = book.sheets[0];
  EXPECT_EQ(At(data, 1, 1), Value("名称"));
  EXPECT_EQ(At(data, 1, 2), Value(12.5));
  EXPECT_EQ(At(data, 1, 3), Value(true));
  EXPECT_EQ(At(data, 1, 4), Value());  // openpyxl computes no results
  EXPECT_EQ(FormulaAt(data, 1, 4), "=B1*2");
  EXPECT_EQ(At(data, 1, 5), Value("  two spaces  "));
  EXPECT_EQ(At(data, 2, 1), Value("张三"));
  EXPECT_EQ(At(data, 2, 3), Value(Date{45351.5}));  // 2024-02-29 12:00
  EXPECT_EQ(At(data, 2, 4), Value(Date{61}));       // 1900-03-01, after the phantom leap day
  EXPECT_EQ(At(data, 2, 5), Value(0.25));
  EXPECT_EQ(At(data, 3, 1), Value(CellError::kNA));
  EXPECT_EQ(At(data, 3, 3), Value(Date{45}));  // elapsed time: [h]:mm:ss
  EXPECT_EQ(At(data, 3, 4), Value(7));         // "d" quoted is text, not a day

  // A cell's format is checked piece by piece, so that a failure names the piece. An edge is line
  // style, weight and colour; where the file gives no colour, the colour is empty, and an edge not
  // drawn has line style 0.
  const Format& styled = FormatAt(book, data, 3, 2);
  EXPECT_EQ(styled.number_format, "#,##0.00");
  EXPECT_EQ(styled.borders.left, (embedded::BorderEdge{1, 2, ""}));
  EXPECT_EQ(styled.borders.bottom, (embedded::BorderEdge{1, -4138, "FFFF0000"}));
  EXPECT_EQ(styled.borders.top.line_style, 0);
  EXPECT_EQ(styled.font, (embedded::Font{"Arial", 14, true, true, false, "FF0000FF"}));
  EXPECT_EQ(styled.fill, (embedded::Fill{"solid", "FFFFFF00"}));
  EXPECT_EQ(styled.alignment, (embedded::Alignment{"center", "top", true}));
  EXPECT_EQ(FormatAt(book, data, 2, 5).number_format, "0.00%");

  // Rows are a vector from 0 and columns a map keyed from 1: rows[1] is row 2, and columns.at(1)
  // is column A.
  EXPECT_EQ(data.rows[1].height, 30);
  EXPECT_TRUE(data.rows[3].hidden);
  EXPECT_EQ(data.columns.at(1).width, 20);
  EXPECT_EQ(data.columns.at(3).width, 8.5);
  // Row 5, column 1 to row 6, column 3, that is A5:C6.
  EXPECT_EQ(data.merged, (std::vector<embedded::Area>{{5, 1, 6, 3}}));
  EXPECT_TRUE(book.kept_parts.count("xl/theme/theme1.xml"));
}

TEST(XlsxRead, ExcelStyleParts) {
  // The first string must keep its outer spaces. The second joins its runs to "rich text" and
  // leaves the phonetic ふり out. The third holds an escaped carriage return and a character written
  // by its number, both of which must come out decoded.
  std::string strings =
      R"(<si><t xml:space="preserve"> lead and trail </t></si>)"
      R"(<si><r><rPr><b/></rPr><t>rich </t></r><r><t>text</t></r><rPh sb="0" eb="1"><t>ふり</t></rPh></si>)"
      R"(<si><t>line_x000D_break &amp; &#24352;</t></si>)";
  // Cells refer to the cellXfs by position: s="1" is built-in format 14 and s="2" the custom 164.
  // Both are dates, so the plain numbers under them in row 4 must read as dates.
  std::string styles =
      R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy&quot;年&quot;m&quot;月&quot;"/></numFmts>)"
      R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"
      R"(<fills count="1"><fill><patternFill/></fill></fills><borders count="1"><border/></borders>)"
      R"(<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/></cellXfs>)";
  // Row 3 is missing altogether, and the last row and its cells carry no references: the row
  // follows row 4 and is 5, and its cells take columns A to D in turn. A4 names shared formula 0
  // without a text of its own.
  std::string sheet1 =
      R"(<sheetViews><sheetView tabSelected="1" workbookViewId="0"/></sheetViews>)"
      R"(<sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c></row>)"
      R"(<row r="2"><c r="A2"><f t="shared" ref="A2:A4" si="0">B2+$C$1+SUM(Sheet2!B2)</f><v>1</v></c>)"
      R"(<c r="B2" t="str"><f>"a"&amp;"b"</f><v>ab</v></c><c r="C2" t="e"><v>#DIV/0!</v></c></row>)"
      R"(<row r="4"><c r="A4"><f t="shared" si="0"/><v>2</v></c><c r="B4" s="1"><v>0</v></c><c r="C4" s="2"><v>60</v></c></row>)"
      R"(<row><c t="inlineStr"><is><t>next row, next column</t></is></c><c t="b"><v>0</v></c>)"
      R"(<c t="d"><v>1900-02-28T06:00:00</v></c><c t="d"><v>2024-02-29</v></c></row>)"
      R"(</sheetData>)";
  std::string sheet2 =
      R"(<sheetViews><sheetView tabSelected="1" workbookViewId="0"/></sheetViews><sheetData/>)";
  BookData book = ReadWorkbook(
      Zip(Package(
          {{"One", sheet1}, {"Two", sheet2}}, strings, styles,
          R"(<workbookPr date1904="1"/><bookViews><workbookView activeTab="1"/></bookViews>)")),
      "excel.xlsx");
  const SheetData& sheet = book.sheets[0];
  EXPECT_EQ(At(sheet, 1, 1), Value(" lead and trail "));
  EXPECT_EQ(At(sheet, 1, 2), Value("rich text"));
  EXPECT_EQ(At(sheet, 1, 3), Value("line\rbreak & 张"));
  EXPECT_EQ(At(sheet, 2, 1), Value(1));
  EXPECT_EQ(FormulaAt(sheet, 2, 1), "=B2+$C$1+SUM(Sheet2!B2)");
  // A4 lies two rows below A2, where the formula is spelled out: both B2 become B4, the one on
  // Sheet2 included, and $C$1 stays.
  EXPECT_EQ(FormulaAt(sheet, 4, 1), "=B4+$C$1+SUM(Sheet2!B4)");
  EXPECT_EQ(At(sheet, 2, 2), Value("ab"));
  EXPECT_EQ(FormulaAt(sheet, 2, 2), "=\"a\"&\"b\"");
  EXPECT_EQ(At(sheet, 2, 3), Value(CellError::kDiv0));
  // 1904 system: day 0 is 1904-01-01, 1462 days after the 1900 system's.
  EXPECT_EQ(At(sheet, 4, 2), Value(Date{1462}));
  // 60 days in the 1904 system are 60 + 1462 = 1522 here.
  EXPECT_EQ(At(sheet, 4, 3), Value(Date{1522}));
  EXPECT_EQ(At(sheet, 5, 1), Value("next row, next column"));
  EXPECT_EQ(At(sheet, 5, 2), Value(false));
  // A date written out as text names its day directly, so the 1904 offset must not be added. 28
  // February 1900 is day 59, and six in the morning is a quarter of a day, giving 59.25.
  EXPECT_EQ(At(sheet, 5, 3), Value(Date{59.25}));
  EXPECT_EQ(At(sheet, 5, 4), Value(Date{45351}));
  EXPECT_TRUE(book.date1904);
  EXPECT_EQ(book.active_sheet, 1);
  // Both sheets are marked as selected in their own views, which is separate from the active tab
  // the workbook names.
  EXPECT_EQ(book.selected_sheets, (std::vector<int>{0, 1}));

  // Written back in the 1904 system, read as the same days, texts and formulas.
  fs::path path = Folder() / "excel.xlsx";
  XlsxStore().Save(book, path.string());
  BookData again = XlsxStore().Load(path.string());
  EXPECT_TRUE(again.date1904);
  EXPECT_EQ(again.selected_sheets, book.selected_sheets);
  EXPECT_EQ(again.active_sheet, 1);
  // The sizes are asserted, not merely expected, because the loops below index both models with
  // the same positions.
  ASSERT_EQ(again.sheets[0].rows.size(), sheet.rows.size());
  for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
    // This covers A4 too: the text worked out for it while reading the shared formula has to
    // survive the save.
    EXPECT_EQ(again.sheets[0].rows[r].formulas, sheet.rows[r].formulas) << r;
    ASSERT_EQ(again.sheets[0].rows[r].cells.size(), sheet.rows[r].cells.size()) << r;
    for (std::size_t c = 0; c < sheet.rows[r].cells.size(); ++c) {
      EXPECT_EQ(again.sheets[0].rows[r].cells[c].value, sheet.rows[r].cells[c].value) << r << c;
    }
  }
}

// A formula shared from B2 over B2:C3, as read one row down and one column
// right, in C3.
TEST(XlsxRead, SharedFormulasMoveTheirRelativeReferences) {
  struct Case {
    std::string master, moved;
  };
  // From B2 to C3 a relative A2 becomes B3, A$2 becomes B$2 and $A2 becomes $A3. The later cases
  // hold things that only look like cells: the function LOG10, quoted text, and the column names
  // Q1 and FY2024 inside table brackets. In the last case XFD has no column to its right and row
  // 1048576 none below, so both references are lost.
  const std::vector<Case> cases = {
      {"A2+$A$2+A$2+$A2", "B3+$A$2+B$2+$A3"},
      {"LOG10(A2)&\"A2\"&'二'!A2", "LOG10(B3)&\"A2\"&'二'!B3"},
      {"SUM(A:A)+SUM($A:$A)+SUM(A:$C)", "SUM(B:B)+SUM($A:$A)+SUM(B:$C)"},
      {"SUM(2:2)+SUM($2:$2)+SUM(2:$4)", "SUM(3:3)+SUM($2:$2)+SUM(3:$4)"},
      {"Sheet2!A:B+'二'!2:2", "Sheet2!B:C+'二'!3:3"},
      {"表1[[#This Row],[Q1]]+表1[FY2024]*A2", "表1[[#This Row],[Q1]]+表1[FY2024]*B3"},
      {"表1[[#Headers],[a'[1']]]+A2", "表1[[#Headers],[a'[1']]]+B3"},
      {"XFD2+A1048576", "#REF!+#REF!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.master);
    std::string master;
    // The formulas go into XML text, where a bare ampersand would make the sheet malformed before
    // the formula is looked at.
    for (char ch : c.master) {
      master += ch == '&'   ? std::string("&amp;")
                : ch == '"' ? std::string("&quot;")
                            : std::string(1, ch);
    }
    std::string sheet =
        R"(<sheetData><row r="2"><c r="B2"><f t="shared" ref="B2:C3" si="0">)" + master +
        R"(</f><v>0</v></c></row><row r="3"><c r="C3"><f t="shared" si="0"/><v>0</v></c></row>)"
        R"(</sheetData>)";
    BookData book = ReadWorkbook(Zip(Package({{"One", sheet}})), "shared.xlsx");
    // The master has to come back unchanged; a shift applied to it as well would show here.
    EXPECT_EQ(FormulaAt(book.sheets[0], 2, 2), "=" + c.master);
    EXPECT_EQ(FormulaAt(book.sheets[0], 3, 3), "=" + c.moved);
  }
}

TEST(XlsxRead, DateFormatsByCode) {
  struct Case {
    int id;
    const char* code;
    bool date;
  };
  // An empty code means a built-in format tested by its number, and 164 means the custom code
  // beside it. Letters count only outside quotes, escapes and colour brackets: [mm] is elapsed
  // time and makes a date, while the d in 0.00"d" and \d0 and the one in [Red] do not.
  for (const Case& c : std::vector<Case>{{14, "", true},
                                         {22, "", true},
                                         {45, "", true},
                                         {47, "", true},
                                         {13, "", false},
                                         {48, "", false},
                                         {164, "yyyy/m/d", true},
                                         {164, "h:mm AM/PM", true},
                                         {164, "[$-804]aaaa;@", false},
                                         {164, "[Red]0.00", false},
                                         {164, "0.00\"d\"", false},
                                         {164, "\\d0", false},
                                         {164, "[mm]:ss", true},
                                         {164, "0.00E+00", false}}) {
    std::string code;
    // The code becomes an attribute in double quotes, so its own quotes must be escaped or they
    // would end the attribute early.
    for (char ch : std::string(c.code))
      code += ch == '"' ? std::string("&quot;") : std::string(1, ch);
    // Format 164 is declared in every case, but the cell's style takes the id under test, so for a
    // built-in id the declaration goes unused. The empty first xf makes the tested one number 1,
    // as the cell's s says.
    std::string styles = std::string("<numFmts><numFmt numFmtId=\"164\" formatCode=\"") + code +
                         "\"/></numFmts><cellXfs><xf/><xf numFmtId=\"" + std::to_string(c.id) +
                         "\"/></cellXfs>";
    BookData book = ReadWorkbook(
        Zip(Package(
            {{"S", R"(<sheetData><row r="1"><c r="A1" s="1"><v>2</v></c></row></sheetData>)"}}, "",
            styles)),
        "dates.xlsx");
    // The cell holds the plain number 2 each time, so the format alone decides whether it reads as
    // a date.
    EXPECT_EQ(At(book.sheets[0], 1, 1).is_date(), c.date) << c.id << " " << c.code;
  }
}

TEST(XlsxRead, OlderBinaryWorkbookForItsValues) {
  fs::path folder = Folder();
  RunScript("make", folder);
  BookData book = XlsxStore().Load((folder / "legacy.xls").string());
  ASSERT_EQ(book.sheets.size(), 3u);
  EXPECT_EQ(book.sheets[0].name, "旧表");
  EXPECT_EQ(At(book.sheets[0], 1, 1), Value("名称"));
  EXPECT_EQ(At(book.sheets[0], 1, 2), Value(3.25));
  EXPECT_EQ(At(book.sheets[0], 2, 1), Value("张三"));
  EXPECT_EQ(At(book.sheets[0], 2, 2), Value(-7));
  EXPECT_EQ(At(book.sheets[0], 3, 1), Value(Date{45351}));
  // The empty sheet in the middle is still listed, without rows, so the third keeps its place and
  // its cell at C4.
  EXPECT_TRUE(book.sheets[1].rows.empty());
  EXPECT_EQ(At(book.sheets[2], 4, 3), Value("far"));

  // Saved as .xlsx, the values are what openpyxl reads.
  fs::path saved = folder / "legacy.xlsx";
  XlsxStore().Save(book, saved.string());
  std::set<std::string> lines = Lines(RunScript("dump", saved));
  EXPECT_TRUE(lines.count("cell\t旧表!A2\ts\t张三\tGeneral\tNone,None,None,None\t"));
  EXPECT_TRUE(lines.count("cell\tThird!C4\ts\tfar\tGeneral\tNone,None,None,None\t"));
}

// --- Bad input -------------------------------------------------------------------

TEST(XlsxRead, BadInputFailsNamingFileAndPart) {
  auto sheet = [](const std::string& body) { return Package({{"S", body}}); };
  // The parts are taken by value, so `good` stays intact for the cases that follow. A name that is
  // not in the package changes nothing, and the case would then fail for reading a sound file.
  auto replace = [](Parts parts, const std::string& name, const std::string& data) {
    for (auto& part : parts) {
      if (part.first == name) part.second = data;
    }
    return parts;
  };
  auto without = [](Parts parts, const std::string& name) {
    std::erase_if(parts, [&](const auto& part) { return part.first == name; });
    return parts;
  };
  Parts good = sheet("<sheetData/>");
  std::string good_zip = Zip(good);
  std::string flipped = good_zip;
  // Sixteen bytes a quarter of the way in are altered, well before the directory at the end of the
  // zip. The archive still opens, and the damage is noticed when a part is read.
  for (std::size_t i = flipped.size() / 4; i < flipped.size() / 4 + 16; ++i) flipped[i] ^= 0x55;
  Parts twice = good;
  // This name differs from the sheet's part only in case. Part names are compared without regard
  // to case, so it counts as the same part a second time.
  twice.emplace_back("XL/Worksheets/Sheet1.xml", "<worksheet/>");
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  // The limits are tested one step beyond the edge: XFE follows the last column XFD, and 1048577
  // the last row. In the cases without references the reader still has to say where it is, so the
  // bad number is reported at A1.
  std::vector<Case> cases{
      {"not a zip", "just some text, not a package", "不是 zip 文件"},
      {"truncated zip", good_zip.substr(0, good_zip.size() / 2), "zip 文件已损坏（"},
      {"damaged data", flipped, "部件损坏"},
      {"not a package", Zip({{"hello.txt", "hi"}}), "[Content_Types].xml"},
      {"malformed XML", Zip(replace(good, "xl/workbook.xml", "<workbook><sheets>")),
       "部件 xl/workbook.xml：XML 格式错误"},
      {"DTD",
       Zip(replace(good, "xl/worksheets/sheet1.xml",
                   R"(<!DOCTYPE w [<!ENTITY e "boom">]><worksheet><sheetData/></worksheet>)")),
       "部件 xl/worksheets/sheet1.xml：部件声明了 DTD"},
      {"missing sheet part", Zip(without(good, "xl/worksheets/sheet1.xml")),
       "部件 xl/worksheets/sheet1.xml：文件包中缺少工作表“S”的部件"},
      {"duplicated part", Zip(twice), "出现了两次"},
      {"column off the sheet",
       Zip(sheet(R"(<sheetData><row r="1"><c r="XFE1"><v>1</v></c></row></sheetData>)")),
       "单元格引用 XFE1"},
      {"row off the sheet",
       Zip(sheet(R"(<sheetData><row r="1048577"><c><v>1</v></c></row></sheetData>)")),
       "行号 1048577"},
      {"missing shared string",
       Zip(sheet(R"(<sheetData><row><c t="s"><v>5</v></c></row></sheetData>)")),
       "不存在的共享字符串"},
      {"bad number", Zip(sheet(R"(<sheetData><row><c><v>12x</v></c></row></sheetData>)")),
       "单元格 A1 中的数字格式错误"},
  };
  for (const Case& c : cases) {
    // The macro looks for one fragment at a time, so the input is read twice: once for the file's
    // name and once for the part or the reason.
    EXPECT_HOST_ERROR(ReadWorkbook(c.bytes, "bad.xlsx"), ErrorKind::kFile, "“bad.xlsx”") << c.what;
    EXPECT_HOST_ERROR(ReadWorkbook(c.bytes, "bad.xlsx"), ErrorKind::kFile, c.message) << c.what;
  }
}

TEST(XlsxRead, ZipBombsStopBeforeInflating) {
  // Eight mebibytes of one repeated character shrink by about a thousand to one under deflate, far
  // beyond the ratio of 100 set below.
  std::string zeros(std::size_t{8} << 20, ' ');
  Parts parts = Package({{"S", "<sheetData/>"}});
  // No relationship leads to this part, yet the limits must hold for it as well.
  parts.emplace_back("xl/media/padding.xml", zeros);
  std::string bytes = Zip(parts);
  StoreLimits ratio;
  ratio.max_ratio = 100;
  EXPECT_HOST_ERROR(ReadWorkbook(bytes, "bomb.xlsx", ratio), ErrorKind::kFile,
                    "部件 xl/media/padding.xml");
  EXPECT_HOST_ERROR(ReadWorkbook(bytes, "bomb.xlsx", ratio), ErrorKind::kFile, "压缩比");
  StoreLimits total;
  // 1 << 20 is the 1048576 the message quotes, an eighth of what the padding alone unpacks to.
  total.max_uncompressed_total = 1 << 20;
  EXPECT_HOST_ERROR(ReadWorkbook(bytes, "bomb.xlsx", total), ErrorKind::kFile,
                    "超过允许的 1048576 字节");
  StoreLimits lenient;
  // With the ratio raised, the same bytes load under the default total. This shows that the
  // refusals above came from the limits and not from a faulty package.
  lenient.max_ratio = 1'000'000;
  EXPECT_NO_THROW(ReadWorkbook(bytes, "bomb.xlsx", lenient));
}

TEST(XlsxStoreFiles, MissingFilesAndXls) {
  fs::path folder = Folder();
  XlsxStore store;
  // A missing file has a kind of its own, apart from files that exist and cannot be read. The
  // empty fragment asks nothing of the message.
  EXPECT_HOST_ERROR(store.Load((folder / "absent.xlsx").string()), ErrorKind::kNotFound, "");
  std::string ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 rest of an old workbook", 33);
  // The first eight bytes are the signature of a compound file, the container of .xls.
  // ReadWorkbook takes packages only, unlike Load, which reads the older format too, so it refuses
  // and points to .xlsx.
  EXPECT_HOST_ERROR(ReadWorkbook(ole, "old.xls"), ErrorKind::kFile, ".xlsx");
  BookData book;
  book.sheets.push_back(Named("S"));
  EXPECT_HOST_ERROR(store.Save(book, (folder / "out.xls").string()), ErrorKind::kFile,
                    "另存为 .xlsx");
  // The refusal must come before anything is written, so no file with the wrong extension is left
  // behind.
  EXPECT_FALSE(fs::exists(folder / "out.xls"));
}

// A workbook with a password to open is a compound file holding the package
// encrypted; it is no damaged .xls, and the message says what it is.
TEST(XlsxStoreFiles, AWorkbookWithAPasswordToOpenIsToldAsSuch) {
  fs::path path = Folder() / "加密.xlsx";
  std::string bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  // After the signature come zeros up to the end of the 512-byte header. The stream name follows
  // with a zero byte after each letter, as compound files store names in UTF-16. There is no real
  // directory, so recognition rests on the signature and this name.
  bytes.resize(512, '\0');
  for (char c : std::string("EncryptedPackage")) bytes += {c, '\0'};
  bytes.resize(2048, '\0');
  std::ofstream(path, std::ios::binary) << bytes;
  EXPECT_HOST_ERROR(
      XlsxStore().Load(path.string()), ErrorKind::kFile,
      "“" + path.string() + "”设有打开密码（已加密），无法读取；请先在 Excel 中取消密码");
}

// --- Saving ------------------------------------------------------------------------

// A workbook as the engine makes it, with every kind of value and the
// sheet properties the store writes.
BookData MadeBook() {
  BookData book;
  Format bordered;
  bordered.borders.left = {1, 2, ""};
  bordered.borders.bottom = {1, -4138, "FFFF0000"};
  bordered.number_format = "0.000";
  bordered.font.bold = true;
  // Format 0 is already in a new book, so this one becomes 1 and the date format below 2, the
  // numbers the cells of the second row use.
  book.formats.push_back(bordered);
  Format date;
  date.number_format = "yyyy/m/d";
  book.formats.push_back(date);

  SheetData sheet = Named("汇总");
  sheet.rows.resize(4);
  // 名称 stands here and again in row 4, so the same text is written from two cells. The spaces
  // around x must survive as well.
  sheet.rows[0].cells = {CellData{"名称"}, CellData{1.5}, CellData{true}, CellData{" x "}};
  sheet.rows[1].cells = {CellData{CellError::kRef}, CellData{2.0, 1}, CellData{Date{45351}, 2},
                         CellData{"a<b>&\"c\""}};
  // The formula belongs to column 5, E2, and the 4.0 appended next is its stored result, twice the
  // 2.0 in B2.
  sheet.rows[1].formulas = {{5, "=B2*2"}};
  sheet.rows[1].cells.push_back(CellData{4.0});
  // The third row has a height but no cells, and also holds the merged A3:B3, so a row must be
  // written even when it has no values.
  sheet.rows[2].height = 33;
  sheet.rows[3].hidden = true;
  sheet.rows[3].cells = {CellData{"名称"}};
  embedded::ColumnData wide, narrow;
  wide.width = 18;
  wide.custom_width = true;
  narrow.width = 9.5;
  narrow.custom_width = true;
  // A and B share a width and D has another, with nothing for C. The comparison after loading
  // expects the same three entries back, however the file groups them.
  sheet.columns = {{1, wide}, {2, wide}, {4, narrow}};
  sheet.merged = {{3, 1, 3, 2}};
  book.sheets.push_back(sheet);
  book.sheets.push_back(Named("Second"));
  book.sheets.back().rows.resize(1);
  book.sheets.back().rows[0].cells = {CellData{}, CellData{-0.1}};
  // Dates a command wrote into cells of no date format.
  book.sheets.push_back(Named("Dates"));
  book.sheets.back().rows.resize(1);
  // All three have format 0, and the store picks a date format from the value: 45351.75 has a day
  // and a time, 45352 a day alone, 0.5 a time alone. The dump expects yyyy/m/d h:mm:ss, yyyy/m/d
  // and h:mm:ss in that order.
  book.sheets.back().rows[0].cells = {CellData{Date{45351.75}}, CellData{Date{45352}},
                                      CellData{Date{0.5}}};
  book.active_sheet = 1;
  return book;
}

TEST(XlsxSave, OpenpyxlReadsWhatWeWrite) {
  fs::path folder = Folder();
  fs::path path = folder / "made.xlsx";
  XlsxStore().Save(MadeBook(), path.string());
  ExpectSoundPackage(path);
  std::set<std::string> lines = Lines(RunScript("dump", path));
  // A cell's line is tab-separated: address, type letter, value, number format, four borders and
  // the font's weight. B2 shows how the model's border weights are written: 2 is thin on the left,
  // and -4138 is medium at the bottom.
  std::vector<std::string> expected{
      "active\t1",
      "sheet\t汇总\tvisible",
      "cell\t汇总!A1\ts\t名称\tGeneral\tNone,None,None,None\t",
      "cell\t汇总!B1\tn\t1.5\tGeneral\tNone,None,None,None\t",
      "cell\t汇总!C1\tb\tTRUE\tGeneral\tNone,None,None,None\t",
      "cell\t汇总!D1\ts\t x \tGeneral\tNone,None,None,None\t",
      "cell\t汇总!A2\te\t#REF!\tGeneral\tNone,None,None,None\t",
      "cell\t汇总!B2\tn\t2\t0.000\tthin,None,None,medium\tbold",
      "cell\t汇总!C2\td\t2024-02-29T00:00:00\tyyyy/m/d\tNone,None,None,None\t",
      "cell\t汇总!D2\ts\ta<b>&\"c\"\tGeneral\tNone,None,None,None\t",
      "cell\t汇总!E2\tf\t=B2*2\tGeneral\tNone,None,None,None\t",
      "height\t汇总\t3\t33",
      "hidden\t汇总\t4",
      "width\t汇总\tA\t18",
      "width\t汇总\tB\t18",
      "width\t汇总\tD\t9.5",
      "merge\t汇总\tA3:B3",
      "sheet\tSecond\tvisible",
      "cell\tSecond!B1\tn\t-0.1\tGeneral\tNone,None,None,None\t",
      "cell\tDates!A1\td\t2024-02-29T18:00:00\tyyyy/m/d h:mm:ss\tNone,None,None,None\t",
      "cell\tDates!B1\td\t2024-03-01T00:00:00\tyyyy/m/d\tNone,None,None,None\t",
      "cell\tDates!C1\td\t12:00:00\th:mm:ss\tNone,None,None,None\t",
  };
  for (const std::string& line : expected) EXPECT_TRUE(lines.count(line)) << line;
  // Saving goes through a file with .saving- in its name, and none may remain once the save has
  // succeeded.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    EXPECT_THAT(entry.path().filename().string(), ::testing::Not(HasSubstr(".saving-")));
  }

  // Our own reader gets back what was written.
  BookData again = XlsxStore().Load(path.string());
  BookData made = MadeBook();
  ASSERT_EQ(again.sheets.size(), 3u);
  EXPECT_EQ(again.active_sheet, 1);
  EXPECT_EQ(again.sheets[2].rows[0].cells[2].value, Value(Date{0.5}));
  // The third sheet is left out: its dates come back with the formats the store chose, which the
  // model's format 0 would not equal.
  for (std::size_t s = 0; s < 2; ++s) {
    const SheetData& before = made.sheets[s];
    const SheetData& after = again.sheets[s];
    EXPECT_EQ(after.name, before.name);
    EXPECT_EQ(after.columns, before.columns);
    EXPECT_EQ(after.merged, before.merged);
    ASSERT_EQ(after.rows.size(), before.rows.size());
    for (std::size_t r = 0; r < before.rows.size(); ++r) {
      EXPECT_EQ(after.rows[r].formulas, before.rows[r].formulas);
      EXPECT_EQ(after.rows[r].height, before.rows[r].height);
      EXPECT_EQ(after.rows[r].hidden, before.rows[r].hidden);
      ASSERT_EQ(after.rows[r].cells.size(), before.rows[r].cells.size()) << r;
      for (std::size_t c = 0; c < before.rows[r].cells.size(); ++c) {
        EXPECT_EQ(after.rows[r].cells[c].value, before.rows[r].cells[c].value) << r << "," << c;
        // The numbering of formats may differ between the two books, so the formats behind the
        // indices are compared and not the indices.
        Format want = made.formats[before.rows[r].cells[c].format];
        Format got = again.formats[after.rows[r].cells[c].format];
        // This field ties a format to its record in a file. The made book has no file, so the
        // field is levelled on both sides.
        got.store_style = want.store_style = -1;
        // A font without a name is written with the default one and reads back as Calibri. Taking
        // over the wanted font hides that difference, and the boldness too, which the dump line
        // for B2 checks instead.
        if (want.font.name.empty() && got.font.name == "Calibri") got.font = want.font;
        EXPECT_EQ(got, want) << r << "," << c;
      }
    }
  }
}

// What a name says of itself besides what it refers to: hidden from the
// user, a comment, a macro it stands for.
TEST(XlsxSave, DefinedNamesKeepTheirOtherAttributes) {
  // In turn: a hidden name local to one sheet, a name with a comment, one standing for a macro,
  // and the built-in name behind a filter.
  const std::vector<std::string> names = {
      R"(<definedName name="solver_adj" localSheetId="0" hidden="1">One!$A$2</definedName>)",
      R"(<definedName name="带注释" comment="说明">One!$A$1</definedName>)",
      R"(<definedName name="宏" function="1" vbProcedure="1">One!$B$1</definedName>)",
      R"(<definedName name="_xlnm._FilterDatabase" localSheetId="0" hidden="1">One!$A$1:$A$2</definedName>)",
  };
  std::string extra = "<definedNames>";
  for (const std::string& name : names) extra += name;
  extra += "</definedNames>";
  BookData book =
      ReadWorkbook(Zip(Package({{"One", "<sheetData/>"}}, "", "", extra)), "names.xlsx");
  fs::path path = Folder() / "names.xlsx";
  XlsxStore().Save(book, path.string());
  const std::string workbook = Entry(path, "xl/workbook.xml");
  // The whole element is compared as text, so the attributes must come back complete, in the same
  // order and with the reference unchanged.
  for (const std::string& name : names) EXPECT_THAT(workbook, HasSubstr(name));
}

TEST(XlsxSave, KeepsWhatWasReadAndAddsOnlyChangedFormats) {
  fs::path folder = Folder();
  RunScript("make", folder);
  fs::path source = folder / "interop.xlsx";
  BookData book = XlsxStore().Load(source.string());
  // Taken before the command's format is added, since interning below appends to the same list.
  std::size_t records = book.formats.size();
  // A command draws borders on A1: a new format beside the file's own.
  embedded::FormatTable table;
  CellData& a1 = book.sheets[0].rows[0].cells[0];
  // Interning returns the index of an equal format or appends a new one. The cell gets the index,
  // and the format it had before stays as it is for the other cells using it.
  a1.format = table.Intern(book.formats, embedded::WithLineStyle(book.formats[a1.format], 1));
  fs::path saved = folder / "saved.xlsx";
  XlsxStore().Save(book, saved.string());

  ExpectSoundPackage(saved);
  std::set<std::string> before = Lines(RunScript("dump", source));
  std::set<std::string> after = Lines(RunScript("dump", saved));
  std::string changed = "cell\t数据!A1\ts\t名称\tGeneral\tthin,thin,thin,thin\t";
  EXPECT_TRUE(after.count(changed));
  for (const std::string& line : before) {
    // A1 is the one cell meant to differ, and its new line is checked above. Every other line of
    // the source must be found again.
    if (line.rfind("cell\t数据!A1\t", 0) == 0) continue;
    EXPECT_TRUE(after.count(line)) << line;
  }
  // Together with the loop this rules out additions: if all old lines are there and the number is
  // the same, nothing new has appeared.
  EXPECT_EQ(before.size(), after.size());

  BookData again = XlsxStore().Load(saved.string());
  EXPECT_EQ(again.formats.size(), records + 1);
  EXPECT_EQ(again.kept_parts.at("xl/theme/theme1.xml"), book.kept_parts.at("xl/theme/theme1.xml"));
  EXPECT_TRUE(PartNames(saved).count("docProps/core.xml"));
  for (std::size_t i = 0; i < records; ++i) {
    // The file's own formats keep their positions, because the new one is placed behind them.
    // Moving them would change the look of cells that still refer to them by number.
    EXPECT_EQ(again.formats[i], book.formats[i]) << i;
  }
}

TEST(XlsxSave, AFormatAlikeAnExistingRecordTakesItAndRerunsAddNone) {
  fs::path folder = Folder();
  RunScript("make", folder);
  fs::path path = folder / "interop.xlsx";
  BookData first = XlsxStore().Load(path.string());
  const std::size_t records = first.formats.size();
  // Each run draws the same borders on A1 and B1, as a command rerun would:
  // the first run adds one record for both, later runs find it.
  for (int run = 1; run <= 3; ++run) {
    // Each run loads what the run before saved over the same file, so a format added needlessly
    // would pile up and show in the count.
    BookData book = XlsxStore().Load(path.string());
    embedded::FormatTable table;
    // A braced list copies its elements. The reference wrappers make the loop change the book's
    // own A1 and B1 and not copies of them.
    for (CellData& cell :
         {std::ref(book.sheets[0].rows[0].cells[0]), std::ref(book.sheets[0].rows[0].cells[1])}) {
      // Both cells start from format 0, so the second call finds the format the first one added
      // and returns the same index.
      cell.format = table.Intern(book.formats, embedded::WithLineStyle(book.formats[0], 1));
    }
    // An engine-made twin of a record the file has is that record.
    Format twin = book.formats[book.sheets[0].rows[2].cells[1].format];
    // With -1 the format no longer says which record it came from, so the store has to find the
    // match by comparing contents.
    twin.store_style = -1;
    book.sheets[0].rows[1].cells[1].format = table.Intern(book.formats, twin);
    XlsxStore().Save(book, path.string());
    BookData again = XlsxStore().Load(path.string());
    EXPECT_EQ(again.formats.size(), records + 1) << "run " << run;
    // B2 took the twin of the format in B3, so after loading both must have one and the same
    // index.
    EXPECT_EQ(again.sheets[0].rows[1].cells[1].format, again.sheets[0].rows[2].cells[1].format)
        << "run " << run;
  }
}

TEST(XlsxSave, ASheetFromAnotherWorkbookKeepsWhatNeedsNoPartOfThatWorkbook) {
  // The first link has a place inside the workbook as its target, while the second link, the page
  // setup and the drawing refer to relationships. Those ids mean nothing outside the workbook they
  // were read with.
  Parts parts = Package(
      {{"S",
        R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>)"
        R"(<hyperlinks count="2"><hyperlink ref="A1" location="S!B2"/><hyperlink ref="A2" r:id="rId7"/></hyperlinks>)"
        R"(<pageSetup paperSize="9" orientation="landscape" r:id="rId8"/><drawing r:id="rId9"/>)"}});
  BookData book = ReadWorkbook(Zip(parts), "other.xlsx");
  book.sheets[0].store_book = book.store_id + 1;  // as if brought from another read
  fs::path path = Folder() / "brought.xlsx";
  XlsxStore().Save(book, path.string());
  std::string sheet = Entry(path, "xl/worksheets/sheet1.xml");
  // The count has to follow the links that are left, from 2 to 1. The page setup below loses its
  // relationship attribute alone and keeps paper and orientation.
  EXPECT_THAT(
      sheet,
      HasSubstr(R"(<hyperlinks count="1"><hyperlink ref="A1" location="S!B2"/></hyperlinks>)"));
  EXPECT_THAT(sheet, HasSubstr(R"(<pageSetup paperSize="9" orientation="landscape"/>)"));
  EXPECT_THAT(sheet, ::testing::Not(HasSubstr("<drawing")));
  // With no reference left in the sheet, there is nothing to list, so no relationships part may be
  // written for it.
  EXPECT_FALSE(PartNames(path).count("xl/worksheets/_rels/sheet1.xml.rels"));
  ExpectSoundPackage(path);
}

TEST(XlsxSave, ACopyTakesPartsThatLinkInACircleOnce) {
  Parts parts = Package({{"S", R"(<sheetData/><drawing r:id="rId1"/>)"}});
  // The sheet's relationships and the drawing's differ in their target alone, so both come from
  // here with the same id, rId1.
  auto rel = [](const std::string& target) {
    return std::string(
               R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type=")") +
           kRelType + R"(drawing" Target=")" + target + R"("/></Relationships>)";
  };
  parts.emplace_back("xl/worksheets/_rels/sheet1.xml.rels", rel("../drawings/drawing1.xml"));
  parts.emplace_back("xl/drawings/drawing1.xml", "<wsDr/>");
  // The drawing names itself as a related part, the shortest circle there is. Copying parts by
  // following their links would never end without remembering what has been copied.
  parts.emplace_back("xl/drawings/_rels/drawing1.xml.rels", rel("drawing1.xml"));
  BookData book = ReadWorkbook(Zip(parts), "circle.xlsx");
  // The copy keeps the mark of the book it came from, so the store treats its relationship ids as
  // valid and copies the parts behind them.
  SheetData copy = book.sheets[0];
  copy.name = "S (2)";
  book.sheets.push_back(copy);
  fs::path path = Folder() / "circle.xlsx";
  XlsxStore().Save(book, path.string());
  // Inside the copied drawing the link must lead to the copy, drawing2, and not back to the
  // original. A further drawing3 would mean the circle was followed once more.
  EXPECT_THAT(Entry(path, "xl/drawings/_rels/drawing2.xml.rels"),
              HasSubstr(R"(Target="/xl/drawings/drawing2.xml")"));
  EXPECT_FALSE(PartNames(path).count("xl/drawings/drawing3.xml"));
}

TEST(XlsxSave, ChartSheetsAndSheetPartsStayWithTheirSheet) {
  Parts parts = Package(
      {{"Data",
        R"(<sheetPr><tabColor rgb="FFFF0000"/></sheetPr><sheetViews><sheetView tabSelected="1" zoomScale="150" workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/></sheetView></sheetViews><sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/><drawing r:id="rId1"/>)"}});
  // Package knows worksheets alone, so the chart sheet is added to the finished texts: to the
  // sheet list, the workbook's relationships and the content types. Replacing zero characters at a
  // closing tag inserts the text in front of it.
  for (auto& [name, data] : parts) {
    if (name == "xl/workbook.xml") {
      data.replace(data.find("</sheets>"), 0, R"(<sheet name="Chart" sheetId="2" r:id="rIdC"/>)");
    }
    if (name == "xl/_rels/workbook.xml.rels") {
      data.replace(data.find("</Relationships>"), 0,
                   std::string(R"(<Relationship Id="rIdC" Type=")") + kRelType +
                       R"(chartsheet" Target="chartsheets/sheet1.xml"/>)");
    }
    if (name == "[Content_Types].xml") {
      data.replace(
          data.find("</Types>"), 0,
          R"(<Override PartName="/xl/chartsheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml"/><Override PartName="/xl/drawings/drawing1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>)");
    }
  }
  // Chart sheets and worksheets both lie one folder below xl, so the same relative target leads
  // both to the one drawing they share.
  std::string drawing_rels =
      std::string(
          R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type=")") +
      kRelType + R"(drawing" Target="../drawings/drawing1.xml"/></Relationships>)";
  parts.emplace_back(
      "xl/chartsheets/sheet1.xml",
      std::string("<chartsheet") + kMain +
          R"(><sheetViews><sheetView workbookViewId="0"/></sheetViews><drawing r:id="rId1"/></chartsheet>)");
  parts.emplace_back("xl/chartsheets/_rels/sheet1.xml.rels", drawing_rels);
  parts.emplace_back("xl/worksheets/_rels/sheet1.xml.rels", drawing_rels);
  parts.emplace_back(
      "xl/drawings/drawing1.xml",
      R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"/>)");

  BookData book = ReadWorkbook(Zip(parts), "chart.xlsx");
  ASSERT_EQ(book.sheets.size(), 2u);
  EXPECT_EQ(book.sheets[1].kind, embedded::SheetKind::kChart);
  // A copy of the data sheet, as the engine makes one, takes a copy of its
  // drawing; a sheet brought from another workbook leaves the drawing behind.
  SheetData copy = book.sheets[0];
  copy.name = "Data (2)";
  book.sheets.push_back(copy);
  SheetData brought = book.sheets[0];
  brought.name = "Brought";
  // Any number other than the book's own marks the sheet as foreign. Its drawing is dropped while
  // the frozen pane, which needs no relationship, stays.
  brought.store_book = book.store_id + 1;
  book.sheets.push_back(brought);

  fs::path folder = Folder();
  fs::path path = folder / "chart.xlsx";
  XlsxStore().Save(book, path.string());
  std::set<std::string> names = PartNames(path);
  // The first four names are parts kept as they were: the chart sheet with its relationships,
  // those of the data sheet, and the drawing the two share.
  EXPECT_TRUE(names.count("xl/chartsheets/sheet1.xml"));
  EXPECT_TRUE(names.count("xl/chartsheets/_rels/sheet1.xml.rels"));
  EXPECT_TRUE(names.count("xl/worksheets/_rels/sheet1.xml.rels"));
  EXPECT_TRUE(names.count("xl/drawings/drawing1.xml"));
  // Part numbers run per kind of sheet: the copy is the third sheet of the book but the second
  // worksheet, hence sheet2.
  EXPECT_TRUE(names.count("xl/worksheets/_rels/sheet2.xml.rels"));
  EXPECT_TRUE(names.count("xl/drawings/drawing2.xml"));
  // 8 written, 4 kept, the copy's relationships and drawing; none for the
  // sheet brought in.
  EXPECT_EQ(names.size(), 14u);

  BookData again = XlsxStore().Load(path.string());
  ASSERT_EQ(again.sheets.size(), 4u);
  EXPECT_EQ(again.sheets[1].kind, embedded::SheetKind::kChart);
  // After loading, the sheets are in saved order: Data, Chart, the copy, and the sheet brought in.
  EXPECT_THAT(again.sheets[0].kept_xml, HasSubstr("zoomScale=\"150\""));
  EXPECT_THAT(again.sheets[0].kept_xml, HasSubstr("<drawing r:id=\"rId1\""));
  EXPECT_THAT(again.sheets[2].kept_xml, HasSubstr("state=\"frozen\""));
  EXPECT_THAT(again.sheets[2].kept_xml, HasSubstr("<drawing r:id=\"rId1\""));
  // The copy still says rId1 in its own XML. What has changed is where its relationships lead, to
  // its own drawing, so later changes to one do not reach the other.
  EXPECT_THAT(Entry(path, "xl/worksheets/_rels/sheet2.xml.rels"),
              HasSubstr("Target=\"/xl/drawings/drawing2.xml\""));
  EXPECT_THAT(again.sheets[3].kept_xml, HasSubstr("state=\"frozen\""));
  EXPECT_THAT(again.sheets[3].kept_xml, ::testing::Not(HasSubstr("<drawing")));
  EXPECT_EQ(At(again.sheets[2], 1, 1), Value(1));
  ExpectSoundPackage(path);
  Lines(RunScript("dump", path));  // openpyxl opens it
}

// The error values of dynamic arrays and linked data types are written and
// read by their own texts, and an amount's currency format stays with its
// number, so that the engine reads it as an amount again.
TEST(XlsxSave, NewerErrorValuesAndAmountsComeBack) {
  const CellError errors[] = {CellError::kGettingData, CellError::kSpill,   CellError::kConnect,
                              CellError::kBlocked,     CellError::kUnknown, CellError::kField,
                              CellError::kCalc,        CellError::kBusy};
  BookData book;
  Format yuan;
  // The first format added to a new book has index 1, which the amount's cell names below.
  yuan.number_format = std::string(embedded::kCurrencyNumberFormat);
  book.formats.push_back(yuan);
  SheetData sheet = Named("Sheet1");
  sheet.rows.resize(2);
  // The eight errors fill A1 to H1 in the order of the array, so column c is compared with
  // errors[c - 1] afterwards.
  for (CellError error : errors) sheet.rows[0].cells.push_back(CellData{error});
  sheet.rows[1].cells = {CellData{1234.5, 1}};
  book.sheets.push_back(sheet);
  const fs::path path = Folder() / "errors_and_amounts.xlsx";
  XlsxStore().Save(book, path.string());
  EXPECT_THAT(Entry(path, "xl/worksheets/sheet1.xml"), HasSubstr("<v>#GETTING_DATA</v>"));

  const BookData again = XlsxStore().Load(path.string());
  ASSERT_EQ(again.sheets.size(), 1u);
  for (int c = 1; c <= static_cast<int>(std::size(errors)); ++c) {
    EXPECT_EQ(At(again.sheets[0], 1, c), Value(errors[c - 1])) << CellErrorText(errors[c - 1]);
  }
  // The value itself is a plain number again. That it is an amount is told by the format alone, so
  // both have to be checked.
  EXPECT_EQ(At(again.sheets[0], 2, 1), Value(1234.5));
  EXPECT_EQ(FormatAt(again, again.sheets[0], 2, 1).number_format, embedded::kCurrencyNumberFormat);
  // The dump's text is not used here; the check is RunScript's expectation that the script ends
  // without an error.
  Lines(RunScript("dump", path));  // openpyxl opens it
}

}  // namespace
}  // namespace tallyweave::store
