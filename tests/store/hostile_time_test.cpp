// Files made to cost the reader time out of proportion to their size, or
// carrying numbers and names it must not take on trust: each is read in time
// that follows its size, or refused naming what is wrong, and nothing of it
// that another program would refuse is written back.

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/embedded/formats.h"
#include "host/host_error.h"
#include "store/internal.h"
#include "store/xlsx_store.h"
#include "tests/store/zip_parts.h"
#include "tests/support/expect_host_error.h"

namespace tallyweave::store {
namespace {

using embedded::BookData;
using embedded::SheetData;
using host::ErrorKind;
namespace fs = std::filesystem;
using Parts = std::vector<std::pair<std::string, std::string>>;
using testing::Zip;

// Clears and recreates the folder on each call, so a test calls it once and keeps the path: a
// second call in the same test would delete what the first one's files hold. The clearing also
// removes what an earlier process with the same id left behind.
fs::path Folder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path folder =
      fs::path(::testing::TempDir()) / "store_tests" /
      (std::string(info->test_suite_name()) + "." + info->name() + "." + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// A file of one of the script's kinds, made at test time.
fs::path Made(const fs::path& folder, const std::string& kind, const std::string& file, int count) {
  fs::path path = folder / file;
  // The script takes the kind, the target path and a count, in that order. The path stands in
  // single quotes because std::system hands the line to a shell, which would otherwise split it at
  // a space.
  std::string command = std::string(TALLYWEAVE_PYTHON) + " " + TALLYWEAVE_HOSTILE_SCRIPT + " " +
                        kind + " '" + path.string() + "' " + std::to_string(count);
  // EXPECT rather than ASSERT, since an ASSERT returns without a value and so cannot stand in a
  // function that returns a path. When the script fails, the test goes on with a file that may not
  // be there, and the command printed here tells why the later checks fail.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return path;
}

// Reads one entry of a saved package, unpacked. A missing archive, a missing entry and an empty
// entry all give an empty string, so comparing the result with "" shows that a part exists only
// where that part has content.
std::string Entry(const fs::path& path, const std::string& name) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  std::string data;
  zip_stat_t st;
  // The null check comes first because zip_stat needs an open archive, and st is read only after
  // zip_stat has filled it in. Its size is the unpacked one, so a single zip_fread into a buffer
  // of that length takes the whole entry.
  if (archive != nullptr && zip_stat(archive, name.c_str(), 0, &st) == 0) {
    if (zip_file_t* file = zip_fopen(archive, name.c_str(), 0)) {
      data.resize(st.size);
      zip_fread(file, data.data(), st.size);
      zip_fclose(file);
    }
  }
  // Discarding frees the archive without writing anything back, which suits one opened only to be
  // read.
  if (archive != nullptr) zip_discard(archive);
  return data;
}

// Starts with a space so that it can follow a tag name directly: "<workbook" + kMain + ">" is then
// a complete opening tag.
constexpr const char* kMain =
    R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
// Ends in a slash; the kind of relationship, such as "worksheet" or "styles", is appended to it.
constexpr const char* kRelType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// A package of sheets given as (name, body), styles optional; `prefix` goes
// before every entry's name.
Parts Package(const std::vector<std::pair<std::string, std::string>>& sheets,
              const std::string& styles = "", const std::string& prefix = "") {
  // Sheet names and bodies go into the XML as they are, without escaping, so a name must not hold
  // a double quote, & or <. The tests of bad names rely on this: what they pass is what the reader
  // meets.
  Parts parts;
  // The prefix changes entry names only, while the part names and targets written inside the XML
  // stay as they are. With "/" the entry is "/xl/workbook.xml" but the relationship still points
  // to "xl/workbook.xml", so the reader has to see the two as one.
  parts.emplace_back(
      prefix + "[Content_Types].xml",
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/></Types>)");
  parts.emplace_back(
      prefix + "_rels/.rels",
      std::string(
          R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type=")") +
          kRelType + R"(officeDocument" Target="xl/workbook.xml"/></Relationships>)");
  std::string workbook = std::string("<workbook") + kMain + "><sheets>";
  std::string rels =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  // One number ties a sheet together: the second sheet has sheetId 2, relationship rId2 and the
  // part sheet2.xml. If the number differed in one of these places, the workbook's entry would
  // lead to another sheet or to none.
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    std::string n = std::to_string(i + 1);
    workbook +=
        "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    // This target is relative to the folder of workbook.xml, so "worksheets/sheet1.xml" means
    // xl/worksheets/sheet1.xml, whereas the target in _rels/.rels counts from the root of the
    // package.
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRelType +
            "worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    parts.emplace_back(prefix + "xl/worksheets/sheet" + n + ".xml",
                       std::string("<worksheet") + kMain + ">" + sheets[i].second + "</worksheet>");
  }
  // Without styles neither the part nor its relationship is written, so no relationship points to
  // a missing part. The id rIdT cannot meet a sheet's, which is rId and a number.
  if (!styles.empty()) {
    rels += std::string("<Relationship Id=\"rIdT\" Type=\"") + kRelType +
            "styles\" Target=\"styles.xml\"/>";
    parts.emplace_back(prefix + "xl/styles.xml",
                       std::string("<styleSheet") + kMain + ">" + styles + "</styleSheet>");
  }
  // These two go in last because the loop above has been building their text; a reader thus meets
  // the sheets' entries before the workbook that names them.
  parts.emplace_back(prefix + "xl/workbook.xml", workbook + "</sheets></workbook>");
  parts.emplace_back(prefix + "xl/_rels/workbook.xml.rels", rels + "</Relationships>");
  return parts;
}

// Takes any number of cells for row 1, in the order they are to be read. Cells may leave out their
// r attribute, and then take the columns from A onwards.
std::string OneCell(const std::string& cell) {
  return "<sheetData><row r=\"1\">" + cell + "</row></sheetData>";
}

// --- Time ------------------------------------------------------------------------

TEST(HostileTime, ColumnRecordsOverEveryColumnSetEachColumnOnce) {
  // 20,000 records, each over all 16,384 columns: a third of a billion
  // settings if each record set its columns.
  fs::path path = Made(Folder(), "columns", "columns.xlsx", 20000);
  BookData book = XlsxStore().Load(path.string());
  const SheetData& sheet = book.sheets.at(0);
  // The records are kept expanded, one entry for each column, so 20,000 overlapping records must
  // still end as 16,384 entries.
  ASSERT_EQ(sheet.columns.size(), std::size_t{embedded::kMaxColumns});
  for (int column : {1, 2, 8000, embedded::kMaxColumns}) {
    EXPECT_EQ(sheet.columns.at(column).width, 200) << column;  // the last with a width
    EXPECT_TRUE(sheet.columns.at(column).custom_width) << column;
  }
}

TEST(HostileTime, OverlappingColumnRecordsTakeTheLaterOne) {
  struct Case {
    const char* what;
    std::string cols;
    std::vector<std::pair<int, double>> widths;  // column, width; 0: no record
  };
  // A later record wins where two overlap, and the earlier one still holds outside it. In the
  // third case, 2-5 gets width 2, then 4-8 gets 9, then 1-2 gets 4: columns 1 and 2 end at 4,
  // column 3 keeps 2, columns 4 to 8 have 9, and column 9 has no record.
  std::vector<Case> cases{
      {"disjoint",
       R"(<cols><col min="1" max="2" width="3"/><col min="4" max="4" width="5"/></cols>)",
       {{1, 3}, {2, 3}, {3, 0}, {4, 5}, {5, 0}}},
      {"a later one inside an earlier",
       R"(<cols><col min="1" max="6" width="2"/><col min="3" max="4" width="7"/></cols>)",
       {{1, 2}, {2, 2}, {3, 7}, {4, 7}, {5, 2}, {6, 2}, {7, 0}}},
      {"overlapping on either side",
       R"(<cols><col min="2" max="5" width="2"/><col min="4" max="8" width="9"/>)"
       R"(<col min="1" max="2" width="4"/></cols>)",
       {{1, 4}, {2, 4}, {3, 2}, {4, 9}, {8, 9}, {9, 0}}},
      {"an empty record changes nothing",
       R"(<cols><col min="1" max="3" width="6"/><col min="2" max="2"/></cols>)",
       {{1, 6}, {2, 6}, {3, 6}}},
      {"records in two lists",
       R"(<cols><col min="1" max="4" width="6"/></cols><cols><col min="3" max="9" width="8"/></cols>)",
       {{2, 6}, {3, 8}, {9, 8}, {10, 0}}},
      {"the last column",
       R"(<cols><col min="16383" max="16384" width="1"/><col min="16384" max="16384" width="2"/></cols>)",
       {{16382, 0}, {16383, 1}, {16384, 2}}},
  };
  for (const Case& c : cases) {
    // The column lists stand before sheetData, where the format has them, and the sheet itself is
    // empty, so its columns can come from nothing but these records.
    BookData book = ReadWorkbook(Zip(Package({{"S", c.cols + "<sheetData/>"}})), "cols.xlsx");
    const SheetData& sheet = book.sheets.at(0);
    for (auto [column, width] : c.widths) {
      auto found = sheet.columns.find(column);
      // A width of 0 in the table asks for no entry at all, which is stricter than an entry whose
      // width is 0.
      if (width == 0) {
        EXPECT_EQ(found, sheet.columns.end()) << c.what << ", column " << column;
      } else {
        ASSERT_NE(found, sheet.columns.end()) << c.what << ", column " << column;
        EXPECT_EQ(found->second.width, width) << c.what << ", column " << column;
      }
    }
  }
}

TEST(HostileTime, ASharedFormulaRewrittenBeyondWhatItsSheetExplainsIsRefused) {
  // 800 references, named by 10,000 cells below: each cell would rewrite
  // them all, some 47 MB of formula text from a sheet of 500 KB.
  std::string formula;
  // Gives A1+A2+...+A800, which is 3,891 characters: 800 letters, 799 plus signs and 2,292 digits.
  for (int i = 1; i <= 800; ++i) formula += (i > 1 ? "+A" : "A") + std::to_string(i);
  std::string rows =
      R"(<row r="1"><c r="B1"><f t="shared" ref="B1:B10001" si="0">)" + formula + "</f></c></row>";
  // Each of these cells holds only the shared index, some 60 bytes with its row, yet would unfold
  // to about 4,000 characters or more. That ratio is what gets the sheet refused, not the length
  // of the one formula.
  for (int r = 2; r <= 10001; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"B" + std::to_string(r) +
            R"("><f t="shared" si="0"/></c></row>)";
  }
  EXPECT_HOST_ERROR(
      ReadWorkbook(Zip(Package({{"S", "<sheetData>" + rows + "</sheetData>"}})), "f.xlsx"),
      ErrorKind::kFile, "共享公式展开后的长度超出其内容所能说明的范围");

  // The same formula named by a few cells is read into each, moved.
  std::string few = R"(<row r="1"><c r="B1"><f t="shared" ref="B1:B3" si="0">)" + formula +
                    R"(</f></c></row><row r="3"><c r="B3"><f t="shared" si="0"/></c></row>)";
  BookData book =
      ReadWorkbook(Zip(Package({{"S", "<sheetData>" + few + "</sheetData>"}})), "few.xlsx");
  // Rows are found by position, so index 2 is row 3 although the file has no row 2. B3 lies two
  // rows below B1, which turns A1 into A3 and A800 into A802; the text also gains the "=" that the
  // file leaves out.
  const std::string& moved = book.sheets.at(0).rows.at(2).formulas.at(0).text;
  EXPECT_EQ(moved.substr(0, 9), "=A3+A4+A5");
  EXPECT_EQ(moved.substr(moved.size() - 5), "+A802");
}

TEST(HostileTime, ARowOfRepeatedCellsKeepsItsFormulasInOrder) {
  // 16,384 formulas, then the last column's cell 16,384 times over.
  fs::path path = Made(Folder(), "formulas", "formulas.xlsx", 16384);
  BookData book = XlsxStore().Load(path.string());
  const auto& formulas = book.sheets.at(0).rows.at(0).formulas;
  // The repeats of the last column must replace its formula rather than add to the list, or the
  // count would be nearly twice this.
  ASSERT_EQ(formulas.size(), std::size_t{16384});
  EXPECT_EQ(formulas.front().column, 1);
  EXPECT_EQ(formulas.front().text, "=0");
  EXPECT_EQ(formulas.back().column, 16384);
  EXPECT_EQ(formulas.back().text, "=16383");  // the last repeat's

  // A cell read again before the last drops those after it, as it did.
  BookData back = ReadWorkbook(
      Zip(Package({{"S", OneCell(R"(<c r="A1"><f>1</f></c><c r="C1"><f>3</f></c>)"
                                 R"(<c r="D1"><f>4</f></c><c r="B1"><f>2</f></c>)")}})),
      "back.xlsx");
  const auto& kept = back.sheets.at(0).rows.at(0).formulas;
  // The list stays in column order: reading B1 after A1, C1 and D1 drops C1 and D1 and then adds
  // B1, leaving columns 1 and 2.
  ASSERT_EQ(kept.size(), std::size_t{2});
  EXPECT_EQ(kept[0].text, "=1");
  EXPECT_EQ(kept[1].column, 2);
  EXPECT_EQ(kept[1].text, "=2");
}

TEST(HostileTime, FortyThousandSheetsAreReadAndSaved) {
  fs::path path = Made(Folder(), "sheets", "sheets.xlsx", 40000);
  BookData book = XlsxStore().Load(path.string());
  ASSERT_EQ(book.sheets.size(), std::size_t{40000});
  EXPECT_EQ(book.sheets[39999].name, "S40000");
  // store_part names the part the sheet was read from, here still the numbering of the source
  // file.
  EXPECT_EQ(book.sheets[39999].store_part, "xl/worksheets/sheet40000.xml");
  // Every sheet new to the package: each takes a fresh part name.
  for (SheetData& sheet : book.sheets) sheet.store_book = 0;
  fs::path saved = path.parent_path() / "saved.xlsx";
  XlsxStore().Save(book, saved.string());
  BookData again = XlsxStore().Load(saved.string());
  ASSERT_EQ(again.sheets.size(), std::size_t{40000});
  EXPECT_EQ(again.sheets[0].name, "S1");
  EXPECT_EQ(again.sheets[39999].name, "S40000");
  // Entry gives "" for a missing part, so this shows that the part was written. It is the last
  // name that a numbering from 1 reaches for 40,000 sheets.
  EXPECT_NE(Entry(saved, "xl/worksheets/sheet40000.xml"), "");
}

TEST(HostileTime, AnXlsOfMoreSheetsThanItsLibraryCanNameIsRefused) {
  fs::path folder = Folder();
  fs::path three = Made(folder, "xls-sheets", "three.xls", 3);
  // The small file comes first to show that the script's output is readable as such, which leaves
  // the number of sheets as the reason the next one is refused.
  BookData book = XlsxStore().Load(three.string());
  ASSERT_EQ(book.sheets.size(), std::size_t{3});
  EXPECT_EQ(book.sheets[2].name, "S3");
  // The library counts 65,537 but names only the first 65,536.
  fs::path many = Made(folder, "xls-sheets", "many.xls", 65537);
  EXPECT_HOST_ERROR(XlsxStore().Load(many.string()), ErrorKind::kFile, "工作表多于 65536 个");
}

TEST(HostileTime, AnXlsWhoseSheetsClaimMoreCellsThanItsSizeExplainsIsRefused) {
  // Each sheet claims all 65,536 rows of 256 columns, which the library
  // would allocate as it opens the file: one such sheet is a workbook the
  // format allows, twenty in 4 kilobytes would take 5 gigabytes.
  fs::path folder = Folder();
  // The one-sheet file must load although it claims 16,777,216 cells, so the limit cannot simply
  // forbid a sheet of full size.
  fs::path one = Made(folder, "xls-claims", "one.xls", 1);
  BookData book = XlsxStore().Load(one.string());
  ASSERT_EQ(book.sheets.size(), std::size_t{1});
  EXPECT_EQ(book.sheets[0].name, "S1");
  // Two such sheets are already too many for so small a file; the case of twenty shows that a
  // larger total claim does not slip past the check. Both counts use the same file name, so the
  // second file takes the place of the first.
  for (int sheets : {2, 20}) {
    fs::path many = Made(folder, "xls-claims", "many.xls", sheets);
    EXPECT_HOST_ERROR(XlsxStore().Load(many.string()), ErrorKind::kFile,
                      "工作表声明的大小超出其内容所能说明的范围")
        << sheets;
  }
}

// --- Numbers ------------------------------------------------------------------------

TEST(HostileNumbers, DateTextsAreReadFieldByFieldWithinRange) {
  struct Case {
    const char* text;
    std::optional<double> serial;
  };
  // Day 0 is 1899-12-31, so noon on that day is 0.5 and 1900-01-01 is 1. From March 1900 on,
  // serials run one higher than the days that passed, because spreadsheets count a 29 February
  // 1900: 2024-02-29 is 45,350 days after day 0 and has serial 45351. A time alone is the fraction
  // of a day, 6:00:00 being 0.25. The refused texts have a field out of range, a field missing or
  // something that is no number.
  std::vector<Case> cases{
      {"2024-02-29", 45351},
      {"2024-02-29T18:00:00", 45351.75},
      {"2024-02-29T18:00", 45351.75},
      {"2024-02-29 06:00:00", 45351.25},
      {"2024-02-29T00:00:30.5Z", 45351 + 30.5 / 86400},
      {"1899-12-31T12:00:00", 0.5},
      {"1900-01-01", 1},
      {"12:00:00", 0.5},
      {"6:00:00", 0.25},
      {"0000-01-01", -693960},
      {"9999-12-31", 2958465},
      {"2024-02-29T2147483647:00:00", std::nullopt},
      {"2024-02-29T24:60:00", std::nullopt},
      {"2147483647-01-01", std::nullopt},
      {"-2147483648-01-01", std::nullopt},
      {"10000-01-01", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"2024-00-10", std::nullopt},
      {"2024-01-32", std::nullopt},
      {"2024-01", std::nullopt},
      {"2024-01-01Tnoon", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<double> serial = detail::SerialOfDateText(c.text);
    // Stops the test on a mismatch, so that below both values are there whenever one is.
    ASSERT_EQ(serial.has_value(), c.serial.has_value()) << c.text;
    if (serial) {
      // Compared with a small tolerance, as a fraction such as 30.5 / 86400 has no exact double.
      EXPECT_DOUBLE_EQ(*serial, *c.serial) << c.text;
    }
  }
}

TEST(HostileNumbers, CellsOutOfRangeAreRefusedNamingTheCell) {
  struct Case {
    std::string cell, message;
  };
  // Words such as inf and nan are numbers to C's own parsing functions, and 1e400 is beyond the
  // largest double, so each needs refusing by the reader. The message names the cell, so that a
  // user can find it.
  std::vector<Case> cases{
      {R"(<c r="B1" t="d"><v>2024-01-01T2147483647:00:00</v></c>)",
       "单元格 B1 中的日期格式错误或超出范围"},
      {R"(<c r="B1" t="d"><v>-2147483648-01-01</v></c>)", "单元格 B1 中的日期格式错误或超出范围"},
      {R"(<c r="C1"><v>inf</v></c>)", "单元格 C1 中的数字格式错误"},
      {R"(<c r="C1"><v>-infinity</v></c>)", "单元格 C1 中的数字格式错误"},
      {R"(<c r="C1"><v>nan</v></c>)", "单元格 C1 中的数字格式错误"},
      {R"(<c r="C1"><v>1e400</v></c>)", "单元格 C1 中的数字格式错误"},
  };
  for (const Case& c : cases) {
    std::string bytes = Zip(Package({{"S", OneCell(c.cell)}}));
    EXPECT_HOST_ERROR(ReadWorkbook(bytes, "n.xlsx"), ErrorKind::kFile, c.message) << c.cell;
  }
  // In a date format: a date up to 9999-12-31, a number after it.
  std::string styles = R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs>)";
  // The first cell is a date by its type and needs no style; the others are plain numbers that
  // only style 1 could make dates. 2958465.5 is noon on 9999-12-31, while 2958466 would fall in
  // the year 10000.
  BookData book = ReadWorkbook(
      Zip(Package({{"S", OneCell(R"(<c t="d"><v>2024-02-29T18:00:00</v></c>)"
                                 R"(<c s="1"><v>2958465.5</v></c><c s="1"><v>2958466</v></c>)"
                                 R"(<c s="1"><v>1e300</v></c>)")}},
                  styles)),
      "ok.xlsx");
  const auto& cells = book.sheets[0].rows[0].cells;
  ASSERT_EQ(cells.size(), std::size_t{4});
  EXPECT_EQ(cells[0].value, host::Value(host::Date{45351.75}));
  EXPECT_EQ(cells[1].value, host::Value(host::Date{2958465.5}));
  EXPECT_EQ(cells[2].value, host::Value(2958466.0));
  EXPECT_EQ(cells[3].value, host::Value(1e300));
}

TEST(HostileNumbers, AFormatIdAsLargeAsAnIntLeavesRoomForTheFormatsASaveAdds) {
  // 2147483647 is the largest 32-bit int, so taking the highest id in use plus one for a new
  // format would overflow. 164 is the first id open to custom formats, and is taken here too.
  std::string styles =
      R"(<numFmts><numFmt numFmtId="2147483647" formatCode="0.0"/><numFmt numFmtId="164" formatCode="0.00%"/></numFmts>)"
      R"(<fonts><font><sz val="11"/></font><font><sz val="nan"/></font><font><sz val="1e999"/></font></fonts>)"
      R"(<cellXfs><xf numFmtId="0" fontId="0"/><xf numFmtId="2147483647" fontId="1"/><xf numFmtId="164" fontId="2"/></cellXfs>)";
  BookData book = ReadWorkbook(
      Zip(Package({{"S", OneCell(R"(<c s="1"><v>1</v></c><c s="2"><v>2</v></c>)")}}, styles)),
      "ids.xlsx");
  // One format for each xf record, in their order, so a cell's s="1" is formats[1].
  ASSERT_EQ(book.formats.size(), std::size_t{3});
  EXPECT_EQ(book.formats[1].number_format, "0.0");
  EXPECT_EQ(book.formats[1].font.size, 0);  // not a number: the default
  EXPECT_EQ(book.formats[2].font.size, 0);  // infinite
  // Two formats the file has no record for: they take the free ids after 164.
  embedded::FormatTable table;
  // Both new formats are copies made before Intern is called: it is handed the same list, and a
  // reference into a vector does not survive its growth.
  embedded::Format thousandths = book.formats[0];
  thousandths.number_format = "0.000";
  embedded::Format sized = book.formats[0];
  sized.number_format = "#,##0.0000";
  auto& cells = book.sheets[0].rows[0].cells;
  cells.push_back({3.0, table.Intern(book.formats, thousandths)});
  cells.push_back({4.0, table.Intern(book.formats, sized)});
  fs::path saved = Folder() / "saved.xlsx";
  XlsxStore().Save(book, saved.string());
  std::string xml = Entry(saved, "xl/styles.xml");
  // The closing quote is part of the text sought; without it, a longer code such as 0.0000 would
  // match as well.
  EXPECT_NE(xml.find(R"(numFmtId="165" formatCode="0.000")"), std::string::npos) << xml;
  EXPECT_NE(xml.find(R"(numFmtId="166" formatCode="#,##0.0000")"), std::string::npos) << xml;
  BookData again = XlsxStore().Load(saved.string());
  const auto& read = again.sheets[0].rows[0].cells;
  ASSERT_EQ(read.size(), std::size_t{4});
  // Looks each format up through its cell, since a save may number the formats differently. What
  // has to last is that each cell still leads to its own number format.
  EXPECT_EQ(again.formats[read[0].format].number_format, "0.0");
  EXPECT_EQ(again.formats[read[1].format].number_format, "0.00%");
  EXPECT_EQ(again.formats[read[2].format].number_format, "0.000");
  EXPECT_EQ(again.formats[read[3].format].number_format, "#,##0.0000");
}

TEST(HostileNumbers, AnchorsOfKeptPartsAreHeldToTheSheetBeforeTheyMove) {
  // Two rows put in before row 1, so that every row of the sheet moves down by two.
  const detail::KeptRowMoves moves{
      std::make_shared<const embedded::RowMap>(embedded::RowMap::Insertion({{1, 2}}))};
  const std::string types = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  // A note's shape: its row moves, the anchor's rows as large as a long long
  // goes stay within the sheet.
  std::optional<std::string> notes = detail::MovedLinkedPart(
      types + "vmlDrawing",
      "<xml><shape><ClientData><Row>0</Row><Column>0</Column>"
      "<Anchor>1, 15, 9223372036854775807, 10, 3, 15, -9223372036854775808, 4</Anchor>"
      "</ClientData></shape></xml>",
      moves);
  // An anchor lists column, offset, row, offset for each of two corners, with rows counted from 0.
  // The huge row is held to 1048575, the last row of a sheet, and stays there after the move; the
  // hugely negative one is held to 0 and moves to 2. Adding 2 to the first value before limiting
  // it would overflow a long long.
  ASSERT_TRUE(notes.has_value());
  EXPECT_NE(notes->find("<Row>2</Row>"), std::string::npos) << *notes;
  EXPECT_NE(notes->find("<Anchor>1, 15, 1048575, 10, 3, 15, 2, 4</Anchor>"), std::string::npos)
      << *notes;
  // A picture anchored to a column no sheet has is left where it is.
  const std::string far =
      "<wsDr><twoCellAnchor><from><col>2147483647</col><row>3</row></from>"
      "<to><col>2147483647</col><row>5</row></to></twoCellAnchor></wsDr>";
  std::optional<std::string> drawing = detail::MovedLinkedPart(types + "drawing", far, moves);
  // Returning no text and returning the same text both count as leaving the drawing alone.
  EXPECT_EQ(drawing.value_or(far), far);
}

// --- Names -----------------------------------------------------------------------

TEST(HostileNames, EntryNamesThatReachOutOfThePackageAreRefused) {
  struct Case {
    std::string entry, message;
  };
  // One leading slash is dropped before names are compared, so /xl/worksheets/sheet1.xml meets the
  // sheet that Package already wrote, and letter case makes no difference. "//x.xml" still has an
  // empty segment once that slash is gone. A name with both backslashes and ".." is refused for
  // the backslash.
  std::vector<Case> cases{
      {"../../etc/x", "部件 ../../etc/x：部件名含有空的、“.”或“..”的路径段"},
      {"xl/../../x.xml", "路径段"},
      {"xl/./a.xml", "路径段"},
      {"xl//a.xml", "路径段"},
      {"//x.xml", "路径段"},
      {"..\\..\\x", "部件 ..\\..\\x：部件名含有反斜杠"},
      {"xl\\media\\a.png", "反斜杠"},
      {"/xl/worksheets/sheet1.xml", "部件 /xl/worksheets/sheet1.xml：部件在文件包中出现了两次"},
      {"/XL/Worksheets/Sheet1.xml", "出现了两次"},
  };
  for (const Case& c : cases) {
    Parts parts = Package({{"S", "<sheetData/>"}});
    parts.emplace_back(c.entry, "<x/>");
    EXPECT_HOST_ERROR(ReadWorkbook(Zip(parts), "names.xlsx"), ErrorKind::kFile,
                      "“names.xlsx”无法作为工作簿读取")
        << c.entry;
    // Each message is matched in part, so the same bytes are read twice: once for the opening that
    // names the workbook, once for the reason.
    EXPECT_HOST_ERROR(ReadWorkbook(Zip(parts), "names.xlsx"), ErrorKind::kFile, c.message)
        << c.entry;
  }
  // Every name with a leading slash is still one package, saved without them.
  Parts slashed = Package({{"S", OneCell("<c><v>7</v></c>")}}, "", "/");
  // A part outside the workbook's own structure, which has to come through a load and a save
  // unchanged.
  slashed.emplace_back("/docProps/app.xml", "<Properties/>");
  BookData book = ReadWorkbook(Zip(slashed), "slashed.xlsx");
  EXPECT_EQ(book.sheets.at(0).rows.at(0).cells.at(0).value, host::Value(7.0));
  // Kept parts are filed under the name without its slash, which is also the name they are saved
  // under.
  EXPECT_EQ(book.kept_parts.at("docProps/app.xml"), "<Properties/>");
  fs::path saved = Folder() / "saved.xlsx";
  XlsxStore().Save(book, saved.string());
  EXPECT_EQ(Entry(saved, "docProps/app.xml"), "<Properties/>");
}

TEST(HostileNames, SheetNamesAreHeldToTheHostsRules) {
  struct Case {
    std::vector<std::string> names;
    std::string message;
  };
  // Length is counted in characters, not bytes: the second name has 32 characters in 96 bytes.
  // Names that differ only in case are duplicates beyond ASCII too, as with Ä and ä or Д and д,
  // and the message gives the later name as it is written.
  std::vector<Case> cases{
      {{std::string(32, 'x')}, "工作表名最多 31 个字符"},
      {{"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二"}, "最多 31 个字符"},
      {{"a/b"}, "工作表名“a/b”不可用：工作表名不能含有 : \\ / ? * [ ] 中的字符"},
      {{"a\\b"}, "不能含有"},
      {{"a:b"}, "不能含有"},
      {{"a*b"}, "不能含有"},
      {{"a?b"}, "不能含有"},
      {{"[a]"}, "不能含有"},
      {{"'quoted'"}, "单引号"},
      {{"Data", "DATA"}, "有两个工作表都名为“DATA”"},
      {{"Äpfel", "äpfel"}, "有两个工作表都名为“äpfel”"},
      {{"Дом", "дом"}, "有两个工作表都名为“дом”"},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> sheets;
    for (const std::string& name : c.names) sheets.emplace_back(name, "<sheetData/>");
    EXPECT_HOST_ERROR(ReadWorkbook(Zip(Package(sheets)), "sheets.xlsx"), ErrorKind::kFile,
                      "“sheets.xlsx”无法作为工作簿读取：部件 xl/workbook.xml：")
        << c.names.back();
    EXPECT_HOST_ERROR(ReadWorkbook(Zip(Package(sheets)), "sheets.xlsx"), ErrorKind::kFile,
                      c.message)
        << c.names.back();
  }
  // 31 characters is the longest a name may be.
  std::string longest = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一";
  // 31 characters, which is 93 bytes in UTF-8; a limit counted in bytes would wrongly refuse it.
  BookData book = ReadWorkbook(Zip(Package({{longest, "<sheetData/>"}})), "ok.xlsx");
  EXPECT_EQ(book.sheets.at(0).name, longest);
}

}  // namespace
}  // namespace tallyweave::store
