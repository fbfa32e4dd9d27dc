// Workbooks of a few kilobytes that would expand to gigabytes while they are
// read: each is refused by the memory budget, at a small budget here, while a
// workbook alike but for the expansion reads within the same budget.

#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/host_error.h"
#include "store/internal.h"
#include "store/xlsx_store.h"
#include "tests/support/expect_host_error.h"

namespace tallyweave::store {
namespace {

using host::ErrorKind;

struct Entry {
  std::string name;
  std::string data;
  bool stored = false;  // kept uncompressed in the archive
};

constexpr const char* kMain =
    R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string Zip(const std::vector<Entry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
  zip_source_keep(source);
  for (const Entry& entry : entries) {
    zip_int64_t index = zip_file_add(
        archive, entry.name.c_str(),
        zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0), ZIP_FL_ENC_UTF_8);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                             entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
  }
  zip_close(archive);
  zip_source_open(source);
  zip_source_seek(source, 0, SEEK_END);
  std::string bytes(static_cast<std::size_t>(zip_source_tell(source)), '\0');
  zip_source_seek(source, 0, SEEK_SET);
  zip_source_read(source, bytes.data(), bytes.size());
  zip_source_close(source);
  zip_source_free(source);
  return bytes;
}

// A workbook of one sheet of these rows, with these shared strings, and
// further parts beside.
std::string Book(const std::string& rows, const std::string& strings = "",
                 std::vector<Entry> extra = {}) {
  std::vector<Entry> entries = {
      {"[Content_Types].xml",
       R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/></Types>)"},
      {"_rels/.rels",
       std::string(
           R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type=")") +
           kRel + R"(officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
      {"xl/workbook.xml",
       std::string("<workbook") + kMain +
           R"(><sheets><sheet name="数据" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       std::string(
           R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type=")") +
           kRel + R"(worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type=")" +
           kRel + R"(sharedStrings" Target="sharedStrings.xml"/></Relationships>)"},
      {"xl/sharedStrings.xml", std::string("<sst") + kMain + ">" + strings + "</sst>"},
      {"xl/worksheets/sheet1.xml",
       std::string("<worksheet") + kMain + "><sheetData>" + rows + "</sheetData></worksheet>"},
  };
  for (Entry& entry : extra) entries.push_back(std::move(entry));
  return Zip(entries);
}

// A budget of 16 MB whatever the file's size.
StoreLimits Small() {
  StoreLimits limits;
  limits.memory_floor = std::uint64_t{16} << 20;
  limits.memory_per_byte = 0;
  return limits;
}

std::string Repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Each cell names the same shared string.
std::string StringFanOut(std::size_t length) {
  std::string rows;
  for (int r = 1; r <= 5000; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\"><c t=\"s\"><v>0</v></c></row>";
  }
  return Book(rows, "<si><t>" + std::string(length, 'x') + "</t></si>");
}

// A shared formula written once and read into every cell below it.
std::string FormulaFanOut(int terms) {
  std::string formula;
  for (int i = 1; i <= terms; ++i) formula += (i > 1 ? "+A" : "A") + std::to_string(i);
  std::string rows = "<row r=\"1\"><c r=\"B1\"><f t=\"shared\" ref=\"B1:B20000\" si=\"0\">" +
                     formula + "</f></c></row>";
  for (int r = 2; r <= 20000; ++r) {
    std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"B" + n + "\"><f t=\"shared\" si=\"0\"/></c></row>";
  }
  return Book(rows);
}

TEST(HostileBudget, ExpansionsOfOnePieceOfTheFileAreRefused) {
  struct Case {
    const char* what;
    std::string hostile;  // expands beyond the small budget
    std::string alike;    // the same but for the expansion
  };
  // 20,000 formulas of 300 terms (some 1,900 bytes): 38 MB; of 30 terms, 3 MB.
  const Case cases[] = {
      {"one shared formula in every cell", FormulaFanOut(300), FormulaFanOut(30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_LT(c.hostile.size(), std::size_t{200} << 10);
    EXPECT_HOST_ERROR(ReadWorkbook(c.hostile, "邮件附件.xlsx", Small()), ErrorKind::kFile,
                      "“邮件附件.xlsx”无法作为工作簿读取：部件 "
                      "xl/worksheets/sheet1.xml：读取它所需的内存超出了按文件大小允许的 16 MB");
    EXPECT_NO_THROW(ReadWorkbook(c.alike, "邮件附件.xlsx", Small()));
    // The default budget grows with the file, which this one is not.
    EXPECT_NO_THROW(ReadWorkbook(c.hostile, "邮件附件.xlsx"));
  }
}

// 5,000 cells naming one string of 4,000 bytes would be 20 MB of copies,
// over the small budget: the cells hold the one string instead.
TEST(HostileBudget, OneSharedStringInEveryCellIsHeldOnce) {
  std::string file = StringFanOut(4000);
  EXPECT_LT(file.size(), std::size_t{200} << 10);
  embedded::BookData book = ReadWorkbook(file, "邮件附件.xlsx", Small());
  ASSERT_EQ(book.sheets.size(), 1u);
  const auto& rows = book.sheets[0].rows;
  ASSERT_EQ(rows.size(), 5000u);
  const std::string expected(4000, 'x');
  for (const auto& row : rows) {
    ASSERT_FALSE(row.cells.empty());
    const host::Value& value = row.cells[0].value;
    ASSERT_TRUE(value.is_text());
    EXPECT_TRUE(value.is_shared_text());
    EXPECT_EQ(value.text(), expected);
    EXPECT_EQ(&value.text(), &rows[0].cells[0].value.text()) << "a copy of the string";
  }
}

TEST(HostileBudget, TheBudgetGrowsWithTheFileUpToAMost) {
  StoreLimits limits;
  limits.memory_floor = 100;
  limits.memory_per_byte = 10;
  limits.memory_most = 1000;
  EXPECT_EQ(detail::BudgetOf(0, limits), 100u);
  EXPECT_EQ(detail::BudgetOf(50, limits), 600u);
  EXPECT_EQ(detail::BudgetOf(500, limits), 1000u);
  EXPECT_EQ(detail::BudgetOf(~std::uint64_t{0}, limits), 1000u);
  limits.memory_most = ~std::uint64_t{0};
  EXPECT_EQ(detail::BudgetOf(~std::uint64_t{0} / 2, limits), ~std::uint64_t{0});
}

TEST(HostileBudget, ParsedXmlDrawsFromTheBudget) {
  // 3 MB of empty elements: under the budget as text, many times it as nodes.
  std::string rows = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
  std::string book =
      Book(rows, "", {{"xl/custom.xml", "<a>" + Repeated("<b/>", 750'000) + "</a>"}});
  StoreLimits limits = Small();
  limits.max_ratio = 1'000'000;
  EXPECT_NO_THROW(ReadWorkbook(book, "nodes.xlsx", limits));
  std::string sheet = Book(Repeated("<x/>", 750'000) + rows);
  EXPECT_HOST_ERROR(ReadWorkbook(sheet, "nodes.xlsx", limits), ErrorKind::kFile,
                    "部件 xl/worksheets/sheet1.xml：读取它所需的内存超出了");
}

TEST(HostileBudget, ManySmallPartsAreHeldToTheRatioTogether) {
  // Each part is below the size a ratio is asked of; together they are not.
  std::vector<Entry> parts;
  for (int i = 0; i < 40; ++i) {
    parts.push_back({"xl/media/filler" + std::to_string(i) + ".bin", std::string(100'000, '\0')});
  }
  std::string book = Book("", "", parts);
  StoreLimits limits;
  limits.max_ratio = 100;
  EXPECT_HOST_ERROR(ReadWorkbook(book, "parts.xlsx", limits), ErrorKind::kFile,
                    "“parts.xlsx”无法作为工作簿读取：文件包整体的压缩比超过允许的 100 比 1");
  limits.max_ratio = 1'000'000;
  EXPECT_NO_THROW(ReadWorkbook(book, "parts.xlsx", limits));
}

TEST(HostileBudget, AStoredFillerExplainsNoCells) {
  // 100 rows that each end in the last column: 1.6 million cells, beyond
  // what a sheet of 4 KB explains, however large the part beside it.
  std::string rows;
  for (int r = 1; r <= 100; ++r) {
    std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"XFD" + n + "\"><v>1</v></c></row>";
  }
  std::string book = Book(rows, "", {{"xl/media/filler.bin", RandomBytes(4 << 20, 7), true}});
  EXPECT_HOST_ERROR(ReadWorkbook(book, "filler.xlsx"), ErrorKind::kFile,
                    "部件 xl/worksheets/sheet1.xml：工作表声明的大小超出其内容所能说明的范围");
}

// Rewrites the uncompressed size an archive gives for `name`, in the local
// header and in the central directory alike.
void ClaimSize(std::string& zip, const std::string& name, std::uint32_t size) {
  struct Header {
    const char* signature;
    std::size_t size_at, name_at;
  };
  for (Header header : {Header{"PK\3\4", 22, 30}, Header{"PK\1\2", 24, 46}}) {
    for (std::size_t at = zip.find(header.signature); at != std::string::npos;
         at = zip.find(header.signature, at + 4)) {
      if (zip.compare(at + header.name_at, name.size(), name) != 0) continue;
      for (int i = 0; i < 4; ++i) zip[at + header.size_at + i] = static_cast<char>(size >> (8 * i));
    }
  }
}

TEST(HostileBudget, ClaimedSizesAreCheckedAgainstWhatIsRead) {
  const std::string name = "xl/media/image1.bin";
  const std::string random = RandomBytes(200'000, 12);
  struct Case {
    const char* what;
    std::uint32_t claim;
    bool stored;
  };
  // Within the ratio a part may have, and far beyond the budget.
  const Case cases[] = {
      {"inflated, claims 180 MB", 180'000'000, false},
      {"inflated, claims one byte fewer", 199'999, false},
      {"stored, claims 180 MB", 180'000'000, true},
      {"stored, claims one byte fewer", 199'999, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string book = Book("", "", {{name, random, c.stored}});
    ClaimSize(book, name, c.claim);
    // The data runs out (or on) before the claim: the part is damaged, and
    // what was drawn from the budget (and allocated) follows what was read,
    // not the claim.
    detail::Budget budget(std::uint64_t{16} << 20, "claim.xlsx");
    EXPECT_HOST_ERROR(detail::ReadPackage(book, "claim.xlsx", {}, budget), ErrorKind::kFile,
                      "部件 xl/media/image1.bin：部件损坏，无法解压");
    EXPECT_LT(budget.peak(), 70 * random.size());
  }
}

TEST(HostileBudget, APartLargerThanTheBudgetIsRefusedAsItInflates) {
  // 4 MB of text that compresses well, read with a budget of 1 MB.
  std::string text = Repeated("<row>甲乙丙</row>", 200'000);
  std::string book = Book("", "", {{"xl/custom.xml", text}});
  detail::Budget budget(std::uint64_t{1} << 20, "large.xlsx");
  EXPECT_HOST_ERROR(detail::ReadPackage(book, "large.xlsx", {}, budget), ErrorKind::kFile,
                    "“large.xlsx”无法作为工作簿读取：部件 "
                    "xl/custom.xml：读取它所需的内存超出了按文件大小允许的 1 MB");
  EXPECT_LE(budget.peak(), std::uint64_t{1} << 20);
}

}  // namespace
}  // namespace tallyweave::store
