// Workbooks nested as deep as a few kilobytes can make them: the reader
// refuses parts nested deeper than the limit, and everything it keeps is
// walked, moved, copied and written back without a stack frame per level.
// The deep cases run on a thread with a stack of 1 MB, as a Windows thread
// has: a walk that recursed per level would overflow it long before them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <zip.h>

#include <exception>
#include <functional>
#include <memory>

#include "host/embedded/row_map.h"
#include "host/host_error.h"
#include "store/internal.h"
#include "store/xlsx_store.h"
#include "tests/store/zip_parts.h"
#include "tests/support/expect_host_error.h"

namespace tallyweave::store {
namespace {

using embedded::BookData;
using embedded::RowMap;
using ::testing::HasSubstr;
using ::testing::Not;
using Parts = std::vector<std::pair<std::string, std::string>>;
using testing::Zip;

// Far deeper than any stack of 1 MB takes one small frame per level for.
constexpr int kDeep = 100000;

// The call blocks until the thread has ended, so work may capture the caller's locals by
// reference, and the caller may read what it filled in straight afterwards. A fatal assertion
// inside work ends only work; the test body goes on.
void OnSmallStack(const std::function<void()>& work) {
  struct Job {
    const std::function<void()>* work;
    std::exception_ptr error;
  } job{&work, nullptr};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // 1 << 20 is 1048576 bytes. The size must be set before pthread_create, which reads it from the
  // attributes.
  pthread_attr_setstacksize(&attributes, std::size_t{1} << 20);
  pthread_t thread;
  // The lambda captures nothing, so it converts to the plain function pointer pthread_create
  // takes; everything it needs arrives through the void pointer to job.
  int started = pthread_create(
      &thread, &attributes,
      [](void* argument) -> void* {
        auto* running = static_cast<Job*>(argument);
        try {
          (*running->work)();
        } catch (...) {
          // An exception that left a thread's start function would end the whole process, so it is
          // kept here and carried over to the caller.
          running->error = std::current_exception();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  // If no thread was started, thread holds no valid handle, so this returns before the join. The
  // macro needs a function returning void.
  ASSERT_EQ(started, 0);
  // job lives in this frame and the thread writes to it, so the join must come before job.error is
  // read and before the function returns.
  pthread_join(thread, nullptr);
  // Rethrown on the calling thread, the exception fails the test as if work had been called
  // directly.
  if (job.error) std::rethrow_exception(job.error);
}

// Builds the text in two flat loops, so making it needs no recursion either. Nest("r", 2, "x")
// gives <r><r>x</r></r>. The tag goes into the closing tags too, so it can't carry attributes, and
// depth must not be negative.
std::string Nest(const std::string& tag, int depth, const std::string& inner = "") {
  std::string open = "<" + tag + ">", close = "</" + tag + ">";
  std::string out;
  // For "r" at kDeep this is (3 + 4) * 100000 = 700000 bytes plus inner, reserved once rather than
  // grown tag by tag.
  out.reserve((open.size() + close.size()) * depth + inner.size());
  for (int i = 0; i < depth; ++i) out += open;
  out += inner;
  for (int i = 0; i < depth; ++i) out += close;
  return out;
}

constexpr const char* kMain =
    R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
constexpr const char* kRelType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Ids follow the position in the list, starting at rId1, so any r:id written in a part must match
// the order of the pairs given here. Types are only the last segment, added to kRelType; both
// strings go in unescaped.
std::string Relationships(const std::vector<std::pair<std::string, std::string>>& type_target) {
  std::string xml =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (std::size_t i = 0; i < type_target.size(); ++i) {
    xml += "<Relationship Id=\"rId" + std::to_string(i + 1) + "\" Type=\"" + kRelType +
           type_target[i].first + "\" Target=\"" + type_target[i].second + "\"/>";
  }
  return xml + "</Relationships>";
}

// A one-sheet workbook, the sheet named S; each field empty for none.
struct Book {
  std::string sheet = "<sheetData/>";  // the worksheet's children
  std::string sheets_extra;            // more in the workbook's <sheets>
  std::string strings;                 // the shared strings' <sst> children
  std::string styles;                  // the styles' <styleSheet> children
  // The first pair becomes rId1, the second rId2, which is what r:id in the sheet's own markup
  // refers to.
  std::vector<std::pair<std::string, std::string>> sheet_links;  // type, target
  std::string overrides;  // content types of the parts in `more`
  Parts more;
};

// Puts the fixed skeleton around the fields of the book. Shared strings and styles get both a part
// and a relationship when their field is filled, and neither when it is empty, so no link points
// at a missing part.
std::string Package(const Book& book) {
  Parts parts;
  parts.emplace_back(
      "[Content_Types].xml",
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Default Extension="vml" ContentType="application/vnd.openxmlformats-officedocument.vmlDrawing"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)" +
          book.overrides + "</Types>");
  parts.emplace_back("_rels/.rels", Relationships({{"officeDocument", "xl/workbook.xml"}}));
  parts.emplace_back("xl/workbook.xml",
                     std::string("<workbook") + kMain +
                         R"(><sheets><sheet name="S" sheetId="1" r:id="rId1"/>)" +
                         book.sheets_extra + "</sheets></workbook>");
  // The worksheet comes first because the workbook names it as rId1. Strings and styles are
  // appended after it: with both present they are rId2 and rId3, with styles alone it is rId2.
  std::vector<std::pair<std::string, std::string>> links{{"worksheet", "worksheets/sheet1.xml"}};
  if (!book.strings.empty()) {
    links.emplace_back("sharedStrings", "sharedStrings.xml");
    parts.emplace_back("xl/sharedStrings.xml",
                       std::string("<sst") + kMain + ">" + book.strings + "</sst>");
  }
  if (!book.styles.empty()) {
    links.emplace_back("styles", "styles.xml");
    parts.emplace_back("xl/styles.xml",
                       std::string("<styleSheet") + kMain + ">" + book.styles + "</styleSheet>");
  }
  // Written only once both optional links have been added, since the list is turned into text
  // here.
  parts.emplace_back("xl/_rels/workbook.xml.rels", Relationships(links));
  parts.emplace_back("xl/worksheets/sheet1.xml",
                     std::string("<worksheet") + kMain + ">" + book.sheet + "</worksheet>");
  if (!book.sheet_links.empty()) {
    parts.emplace_back("xl/worksheets/_rels/sheet1.xml.rels", Relationships(book.sheet_links));
  }
  parts.insert(parts.end(), book.more.begin(), book.more.end());
  return Zip(parts);
}

// Returns a reference into saved, so the list must outlive the result. A missing part yields a
// static empty string, which makes it look the same as an empty part; the chain test uses that to
// show that a part is absent.
const std::string& SavedPart(const Parts& saved, const std::string& name) {
  static const std::string kNone;
  for (const auto& [part, data] : saved) {
    if (part == name) return data;
  }
  return kNone;
}

// The search resumes one character after each hit, so overlapping matches count too. The tags
// counted here cannot overlap themselves, so for them it is the plain number of occurrences.
std::size_t Count(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

constexpr const char* kFormats =
    R"(<fonts count="1"><font/></fonts><fills count="1"><fill/></fills><borders count="1"><border/></borders><cellXfs count="1"><xf/></cellXfs>)";

Book WithSheet(std::string children) {
  Book book;
  book.sheet = std::move(children);
  return book;
}

// Each case buries the deep content in a different place, and the expected message names the part
// that holds it, so a refusal for another part would fail the case.
TEST(HostileDepth, PartsNestedDeeperThanTheLimitAreRefusedNamingTheFileAndPart) {
  struct Case {
    const char* what;
    Book book;
    std::string part;
  };
  std::vector<Case> cases;
  cases.push_back({"rich-text runs in a cell",
                   WithSheet(R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is>)" +
                             Nest("r", kDeep, "<t>x</t>") + "</is></c></row></sheetData>"),
                   "xl/worksheets/sheet1.xml"});
  cases.push_back({"a sheet's extensions",
                   WithSheet("<sheetData/><extLst>" + Nest("ext", kDeep) + "</extLst>"),
                   "xl/worksheets/sheet1.xml"});
  // The cell points at shared string 0, the deep one, so the string is in use by the sheet.
  Book strings =
      WithSheet(R"(<sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row></sheetData>)");
  strings.strings = "<si>" + Nest("r", kDeep, "<t>x</t>") + "</si>";
  cases.push_back({"the runs of a shared string", strings, "xl/sharedStrings.xml"});
  Book sheets;
  sheets.sheets_extra = Nest("x", kDeep);
  cases.push_back({"the workbook's list of sheets", sheets, "xl/workbook.xml"});
  Book styles;
  // The formats follow the deep element, so the part has its fonts, fills, borders and cell
  // formats as well.
  styles.styles = "<numFmts>" + Nest("x", kDeep) + "</numFmts>" + kFormats;
  cases.push_back({"the styles' number formats", styles, "xl/styles.xml"});
  for (const Case& c : cases) {
    std::string bytes = Package(c.book);
    // The nested tags alone come to at least 700000 bytes before packing; this holds the package
    // to the few kilobytes a hostile file would need.
    EXPECT_LT(bytes.size(), 8000u) << c.what;
    OnSmallStack([&] {
      EXPECT_HOST_ERROR(
          ReadWorkbook(bytes, "深.xlsx"), host::ErrorKind::kFile,
          "“深.xlsx”无法作为工作簿读取：部件 " + c.part + "：XML 元素嵌套超过 256 层，不予读取")
          << c.what;
    });
  }
}

TEST(HostileDepth, NestingUpToTheLimitIsReadAndWrittenBackAsItWas) {
  // worksheet, extLst, then the ext elements: the deepest is at level 256.
  auto sheet = [](int exts) {
    // worksheet is level 1 and extLst level 2, so 254 ext elements take levels 3 to 256.
    return R"(<sheetData><row r="1"><c r="A1"><v>7</v></c></row></sheetData><extLst>)" +
           Nest("ext", exts, "text below the deepest element") + "</extLst>";
  };
  BookData book = ReadWorkbook(Package(WithSheet(sheet(254))), "深.xlsx");
  EXPECT_EQ(book.sheets[0].rows[0].cells[0].value, host::Value(7.0));
  Parts saved = detail::WriteParts(book, false);
  const std::string& written = SavedPart(saved, "xl/worksheets/sheet1.xml");
  EXPECT_THAT(written, HasSubstr(Nest("ext", 254, "text below the deepest element")));
  // The substring above would also be found inside a deeper nest, so the count pins the depth to
  // exactly 254.
  EXPECT_EQ(Count(written, "<ext>"), 254u);

  // One more ext puts the deepest element at level 257, the first one refused.
  EXPECT_HOST_ERROR(ReadWorkbook(Package(WithSheet(sheet(255))), "深.xlsx"), host::ErrorKind::kFile,
                    "XML 元素嵌套超过 256 层");
}

// The cells and the shared strings are walked once, for what the model
// holds: deep content in them that nothing keeps is dropped, freed leaf by
// leaf, and the rest of the cell still read.
TEST(HostileDepth, DeepContentOfCellsAndStringsThatNothingKeepsIsDropped) {
  // A1 has its value before the deep element and B1 follows it, so the test sees whether reading
  // picks up again after the dropped content.
  Book book = WithSheet(R"(<sheetData><row r="1"><c r="A1"><v>5</v><x>)" + Nest("x", kDeep) +
                        R"(</x></c><c r="B1" t="s"><v>0</v></c></row></sheetData>)");
  book.strings = "<si><t>读数</t><rPh sb=\"0\" eb=\"1\">" + Nest("t", kDeep) + "</rPh></si>";
  std::string bytes = Package(book);
  EXPECT_LT(bytes.size(), 8000u);
  // Declared outside so the parts can be checked after the thread is done. The workbook itself is
  // local to the lambda, so its destruction also happens on the small stack.
  Parts saved;
  OnSmallStack([&] {
    BookData read = ReadWorkbook(bytes, "深.xlsx");
    // The size checks are fatal because the lines below index into these rows and cells.
    ASSERT_EQ(read.sheets[0].rows.size(), 1u);
    ASSERT_EQ(read.sheets[0].rows[0].cells.size(), 2u);
    EXPECT_EQ(read.sheets[0].rows[0].cells[0].value, host::Value(5.0));
    EXPECT_EQ(read.sheets[0].rows[0].cells[1].value, host::Value("读数"));
    saved = detail::WriteParts(read, false);
  });
  EXPECT_THAT(SavedPart(saved, "xl/worksheets/sheet1.xml"), Not(HasSubstr("<x>")));
  EXPECT_THAT(SavedPart(saved, "xl/sharedStrings.xml"), Not(HasSubstr("rPh")));
}

// Parts the reader keeps as they are and the save parses only to move what
// they anchor to rows: nested deep, they still move with the sheet's rows.
TEST(HostileDepth, DeepKeptPartsMoveWithTheRowsOfTheSheet) {
  // x:Row counts from zero, so 2 means the third row, the one the comments part calls A3.
  const std::string shape =
      "<v:shape><x:ClientData ObjectType=\"Note\"><x:Row>2</x:Row><x:Column>0</x:Column>"
      "</x:ClientData></v:shape>";
  const std::string vml =
      R"(<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:x="urn:schemas-microsoft-com:office:excel">)" +
      Nest("v:group", kDeep, shape) + "</xml>";
  // The deep note sits on A2, in the row to be deleted, and the shallow one on A3, so one part
  // shows both a removal and a move.
  const std::string comments =
      std::string("<comments") + kMain +
      R"(><authors><author>a</author></authors><commentList><comment ref="A2" authorId="0"><text>)" +
      Nest("r", kDeep, "<t>gone</t>") +
      R"(</text></comment><comment ref="A3" authorId="0"><text><t>kept</t></text></comment></commentList></comments>)";
  const std::string chart =
      R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart">)" +
      Nest("c:plotArea", kDeep, "<c:f>S!$A$3:$A$5</c:f>") + "</c:chartSpace>";
  Book hostile = WithSheet(
      R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData><legacyDrawing r:id="rId2"/>)");
  // The order matters: comments become rId1 and the drawing rId2, the id that legacyDrawing names
  // in the sheet. Targets are relative to the worksheets folder.
  hostile.sheet_links = {{"comments", "../comments1.xml"},
                         {"vmlDrawing", "../drawings/vmlDrawing1.vml"}};
  // The vml drawing needs no override, since Package declares a default content type for its
  // extension.
  hostile.overrides =
      R"(<Override PartName="/xl/comments1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml"/><Override PartName="/xl/charts/chart1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawingml.chart+xml"/>)";
  hostile.more = {{"xl/comments1.xml", comments},
                  {"xl/drawings/vmlDrawing1.vml", vml},
                  {"xl/charts/chart1.xml", chart}};
  std::string bytes = Package(hostile);
  EXPECT_LT(bytes.size(), 16000u);

  Parts saved;
  OnSmallStack([&] {
    BookData book = ReadWorkbook(bytes, "深.xlsx");
    // Row 2 deleted: the note there goes, those below come up a row.
    book.sheets[0].kept_row_moves.push_back(
        std::make_shared<const RowMap>(RowMap::Deletion({{2, 2}})));
    // The row move was only recorded on the sheet; the kept parts are rewritten during this save,
    // so the deep walks under test happen here.
    saved = detail::WriteParts(book, false);
  });
  const std::string& moved_comments = SavedPart(saved, "xl/comments1.xml");
  EXPECT_THAT(moved_comments, Not(HasSubstr("gone")));
  // The match runs from the new reference into the text, which shows that the kept note, and not
  // the deleted one, now stands at A2.
  EXPECT_THAT(moved_comments, HasSubstr(R"(<comment ref="A2" authorId="0"><text><t>kept</t>)"));
  const std::string& moved_vml = SavedPart(saved, "xl/drawings/vmlDrawing1.vml");
  EXPECT_THAT(moved_vml, HasSubstr("<x:Row>1</x:Row>"));
  // All 100000 groups around the shape must survive the rewrite, not only the row number inside
  // them.
  EXPECT_EQ(Count(moved_vml, "<v:group>"), static_cast<std::size_t>(kDeep));
  const std::string& moved_chart = SavedPart(saved, "xl/charts/chart1.xml");
  // Both ends of the range lie below the deleted row, so 3 to 5 becomes 2 to 4.
  EXPECT_THAT(moved_chart, HasSubstr("<c:f>S!$A$2:$A$4</c:f>"));
  EXPECT_EQ(Count(moved_chart, "<c:plotArea>"), static_cast<std::size_t>(kDeep));
}

// Each drawing links to the next: a copy of the sheet takes the whole
// chain, each part once, under names of its own.
TEST(HostileDepth, ACopiedSheetTakesALongChainOfLinkedParts) {
  constexpr int kChain = 2000;
  Book chained = WithSheet(R"(<sheetData/><drawing r:id="rId1"/>)");
  chained.sheet_links = {{"drawing", "../drawings/drawing1.xml"}};
  // Each part holds its own number, so a copy can be traced to its original by content. The last
  // part gets no relationships, which ends the chain.
  for (int i = 1; i <= kChain; ++i) {
    std::string name = "drawing" + std::to_string(i) + ".xml";
    chained.more.emplace_back("xl/drawings/" + name, "<wsDr>" + std::to_string(i) + "</wsDr>");
    if (i < kChain) {
      chained.more.emplace_back(
          "xl/drawings/_rels/" + name + ".rels",
          Relationships({{"drawing", "drawing" + std::to_string(i + 1) + ".xml"}}));
    }
  }
  BookData book = ReadWorkbook(Package(chained), "链.xlsx");
  embedded::SheetData copy = book.sheets[0];
  copy.name = "S (2)";
  book.sheets.push_back(copy);
  Parts saved;
  // Only the save runs on the small stack: following 2000 links with a frame for each is what it
  // must avoid.
  OnSmallStack([&] { saved = detail::WriteParts(book, false); });

  // The copy's parts come after the originals, in the chain's order.
  EXPECT_THAT(SavedPart(saved, "xl/worksheets/_rels/sheet2.xml.rels"),
              HasSubstr("Target=\"/xl/drawings/drawing" + std::to_string(kChain + 1) + ".xml\""));
  // Samples the start, the middle and the last part that still has a link. For i = 1, drawing2001
  // must hold 1 and link to drawing2002, so the copied links stay within the copy.
  for (int i : {1, kChain / 2, kChain - 1}) {
    std::string copied = "xl/drawings/drawing" + std::to_string(kChain + i) + ".xml";
    EXPECT_EQ(SavedPart(saved, copied), "<wsDr>" + std::to_string(i) + "</wsDr>") << copied;
    EXPECT_THAT(
        SavedPart(saved, "xl/drawings/_rels/drawing" + std::to_string(kChain + i) + ".xml.rels"),
        HasSubstr("Target=\"/xl/drawings/drawing" + std::to_string(kChain + i + 1) + ".xml\""))
        << copied;
  }
  EXPECT_EQ(SavedPart(saved, "xl/drawings/drawing" + std::to_string(2 * kChain) + ".xml"),
            "<wsDr>" + std::to_string(kChain) + "</wsDr>");
  // drawing4000 copies the end of the chain and so has no relationships.
  EXPECT_EQ(
      SavedPart(saved, "xl/drawings/_rels/drawing" + std::to_string(2 * kChain) + ".xml.rels"), "");
  // No drawing4001 exists, so the copy added 2000 parts and none twice.
  EXPECT_EQ(SavedPart(saved, "xl/drawings/drawing" + std::to_string(2 * kChain + 1) + ".xml"), "");
}

}  // namespace
}  // namespace tallyweave::store
