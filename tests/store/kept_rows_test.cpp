// The kept elements of a sheet and the parts it links to, moved with its
// rows as the save writes them: the elements no reader of the interop tests
// sees (extensions, sorts, protected ranges) and the rules at the sheet's
// edges.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <map>
#include <memory>
#include <random>

#include "store/internal.h"

namespace tallyweave::store::detail {
namespace {

using embedded::RowMap;
using ::testing::HasSubstr;
using ::testing::Not;

// The maps apply in the order given, and the row numbers of each count the rows as the maps before
// it left them. An insertion takes pairs of row and count, a deletion pairs of first and last row.
KeptRowMoves Moves(std::initializer_list<RowMap> maps) {
  KeptRowMoves moves;
  for (const RowMap& map : maps) moves.push_back(std::make_shared<const RowMap>(map));
  return moves;
}

// The worksheet's children after the moves, as raw XML.
std::string Moved(const std::string& children, const KeptRowMoves& moves, bool own = true,
                  std::string_view sheet = "明细") {
  // The root declares the prefixes the extension elements use. The flag `own` says whether the
  // moved rows belong to this sheet; when it is false they belong to another sheet, the one called
  // `sheet`, and only references naming it may change.
  const std::string xml =
      "<worksheet xmlns=\"" + std::string(kMainNs) +
      "\" xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" "
      "xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\">" +
      children + "</worksheet>";
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(xml.c_str()));
  // Works on the document in place, so the loop below prints the moved elements.
  MoveKeptRows(doc.document_element(), sheet, own, moves);
  std::string out;
  // Only the children are printed, which keeps the root and its namespaces out of the expected
  // strings; the raw format adds no indentation or line breaks that would break the comparison.
  for (pugi::xml_node child : doc.document_element().children()) {
    StringWriter writer(out);
    child.print(writer, "", pugi::format_raw);
  }
  return out;
}

TEST(KeptRows, ExtensionItemsMoveAndGoWithTheirLastCell) {
  const std::string sparklines =
      "<extLst><ext uri=\"{05C60535-1F16-4fd2-B633-F4F36F0B64E0}\"><x14:sparklineGroups>"
      "<x14:sparklineGroup><xm:f>明细!$A$1:$E$1</xm:f><x14:sparklines>"
      "<x14:sparkline><xm:f>明细!A5:E5</xm:f><xm:sqref>F5</xm:sqref></x14:sparkline>"
      "<x14:sparkline><xm:f>明细!A8:E8</xm:f><xm:sqref>F8</xm:sqref></x14:sparkline>"
      "</x14:sparklines></x14:sparklineGroup></x14:sparklineGroups></ext></extLst>";
  // Rows 5 and 6 go. The sparkline shown in F5 loses its cell and is removed, the one in F8 moves
  // up two rows to F6 together with its data range, and the group's own range in row 1 lies above
  // the deletion and stays.
  EXPECT_EQ(Moved(sparklines, Moves({RowMap::Deletion({{5, 6}})})),
            "<extLst><ext uri=\"{05C60535-1F16-4fd2-B633-F4F36F0B64E0}\"><x14:sparklineGroups>"
            "<x14:sparklineGroup><xm:f>明细!$A$1:$E$1</xm:f><x14:sparklines>"
            "<x14:sparkline><xm:f>明细!A6:E6</xm:f><xm:sqref>F6</xm:sqref></x14:sparkline>"
            "</x14:sparklines></x14:sparklineGroup></x14:sparklineGroups></ext></extLst>");
  // With every sparkline's cell gone the group goes, and the list with it.
  EXPECT_EQ(Moved(sparklines, Moves({RowMap::Deletion({{5, 5}, {8, 8}})})), "");

  const std::string formats =
      "<extLst><ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\"><x14:conditionalFormattings>"
      "<x14:conditionalFormatting><x14:cfRule type=\"expression\"><xm:f>其他!$A$1&lt;A3</xm:f>"
      "</x14:cfRule><xm:sqref>A3:A9</xm:sqref></x14:conditionalFormatting>"
      "</x14:conditionalFormattings></ext><ext uri=\"{other}\"><x14:slicerList/></ext></extLst>";
  // One row inserted at row 2 moves A3:A9 to A4:A10. The rule's A3 names no sheet, so it means
  // this one and moves along.
  EXPECT_THAT(Moved(formats, Moves({RowMap::Insertion({{2, 1}})})),
              HasSubstr("<xm:f>其他!$A$1&lt;A4</xm:f></x14:cfRule><xm:sqref>A4:A10</xm:sqref>"));
  // The format goes; an extension of another kind stays.
  EXPECT_EQ(Moved(formats, Moves({RowMap::Deletion({{1, 20}})})),
            "<extLst><ext uri=\"{other}\"><x14:slicerList/></ext></extLst>");
}

// The moves are passed with `own` false. Of the five rows $A$5:$A$9 two are deleted, which leaves
// three, $A$5:$A$7.
TEST(KeptRows, AnotherSheetsRowsMoveOnlyTheReferencesNamingIt) {
  const std::string validation =
      "<dataValidations count=\"1\"><dataValidation type=\"list\" sqref=\"B5\">"
      "<formula1>'明细'!$A$5:$A$9</formula1><formula2>A5</formula2></dataValidation>"
      "</dataValidations><hyperlinks><hyperlink ref=\"A5\" location=\"A1\"/></hyperlinks>";
  // Rows 5 and 6 of 明细 go: the list shrinks; the validation's own cell,
  // the reference without a sheet and the link, all on the other sheet, stay.
  EXPECT_EQ(Moved(validation, Moves({RowMap::Deletion({{5, 6}})}), false),
            "<dataValidations count=\"1\"><dataValidation type=\"list\" sqref=\"B5\">"
            "<formula1>'明细'!$A$5:$A$7</formula1><formula2>A5</formula2></dataValidation>"
            "</dataValidations><hyperlinks><hyperlink ref=\"A5\" location=\"A1\"/></hyperlinks>");
}

TEST(KeptRows, SortsProtectedRangesAndIgnoredErrorsFollowTheirRows) {
  const std::string kept =
      "<protectedRanges><protectedRange name=\"a\" sqref=\"A5:B6 D9\"/>"
      "<protectedRange name=\"b\" sqref=\"A6\"/></protectedRanges>"
      "<autoFilter ref=\"A2:C12\"><sortState ref=\"A3:C12\"><sortCondition ref=\"B3:B12\"/>"
      "</sortState></autoFilter>"
      "<ignoredErrors><ignoredError sqref=\"C6\" numberStoredAsText=\"1\"/></ignoredErrors>";
  // Deleting row 6 shortens A5:B6 to A5:B5 and lifts D9 to D8. Range b was A6 alone, so it goes
  // while its list stays for the sake of a. The ignored errors lose their only entry and the list
  // goes too. The filter, its sort and the sort's condition each end one row higher.
  EXPECT_EQ(Moved(kept, Moves({RowMap::Deletion({{6, 6}})})),
            "<protectedRanges><protectedRange name=\"a\" sqref=\"A5:B5 D8\"/></protectedRanges>"
            "<autoFilter ref=\"A2:C11\"><sortState ref=\"A3:C11\"><sortCondition ref=\"B3:B11\"/>"
            "</sortState></autoFilter>");
}

TEST(KeptRows, ABlockOfColumnsSplitsTheListsOfAreasItMovesThrough) {
  const std::string kept =
      "<conditionalFormatting sqref=\"A3:D9 F5\"><cfRule/></conditionalFormatting>"
      "<hyperlinks><hyperlink ref=\"A3:D9\" location=\"A1\"/></hyperlinks>";
  // Cells of A4:B5 shifted down: A and B of the format's area move, C and D
  // stay; a link's single range stays whole.
  EXPECT_EQ(Moved(kept, Moves({RowMap::Insertion({{4, 2}}, 1, 2)})),
            "<conditionalFormatting sqref=\"A3:B11 C3:D9 F5\"><cfRule/></conditionalFormatting>"
            "<hyperlinks><hyperlink ref=\"A3:D9\" location=\"A1\"/></hyperlinks>");
  // Cells of B3:C9 deleted upwards: only the format's columns beside them are left.
  EXPECT_EQ(Moved(kept, Moves({RowMap::Deletion({{3, 9}}, 2, 3)})),
            "<conditionalFormatting sqref=\"A3:A9 D3:D9 F5\"><cfRule/></conditionalFormatting>"
            "<hyperlinks><hyperlink ref=\"A3:D9\" location=\"A1\"/></hyperlinks>");
}

TEST(KeptRows, BreaksAndFrozenRowsMoveOnlyWithWholeRows) {
  const std::string kept =
      "<sheetViews><sheetView><pane ySplit=\"3\" topLeftCell=\"A20\" state=\"frozen\"/>"
      "</sheetView></sheetViews>"
      "<rowBreaks count=\"2\" manualBreakCount=\"2\"><brk id=\"10\" man=\"1\"/>"
      "<brk id=\"1048570\" man=\"1\"/></rowBreaks>";
  // Whole rows: a row inserted among the frozen ones is frozen too; the
  // scrolled pane keeps showing the row it showed; the break pushed off
  // the sheet goes.
  EXPECT_EQ(Moved(kept, Moves({RowMap::Insertion({{2, 1}, {1048000, 10}})})),
            "<sheetViews><sheetView><pane ySplit=\"4\" topLeftCell=\"A21\" state=\"frozen\"/>"
            "</sheetView></sheetViews>"
            "<rowBreaks count=\"1\" manualBreakCount=\"1\"><brk id=\"11\" man=\"1\"/></rowBreaks>");
  // Cells shifted in a block of columns leave both where they are.
  EXPECT_EQ(Moved(kept, Moves({RowMap::Insertion({{2, 1}}, 1, 3)})), kept);

  // A custom view has its own.
  EXPECT_EQ(Moved("<customSheetViews><customSheetView guid=\"{1}\"><pane ySplit=\"1\" "
                  "topLeftCell=\"A2\" state=\"frozen\"/><selection activeCell=\"B7\" "
                  "sqref=\"B7\"/><rowBreaks count=\"1\"><brk id=\"6\"/></rowBreaks>"
                  "<autoFilter ref=\"A1:D9\"/></customSheetView></customSheetViews>",
                  Moves({RowMap::Deletion({{3, 4}})})),
            "<customSheetViews><customSheetView guid=\"{1}\"><pane ySplit=\"1\" "
            "topLeftCell=\"A2\" state=\"frozen\"/><selection activeCell=\"B5\" "
            "sqref=\"B5\"/><rowBreaks count=\"1\"><brk id=\"4\"/></rowBreaks>"
            "<autoFilter ref=\"A1:D7\"/></customSheetView></customSheetViews>");
}

TEST(KeptRows, LinkedPartsOfOtherKindsAreLeftAlone) {
  const KeptRowMoves moves = Moves({RowMap::Insertion({{1, 1}})});
  const std::string kRelTypes =
      "http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships/";
  // No value means there is no rewritten text. Three cases give that: a relationship type that is
  // not handled, content that does not parse, and an empty list of moves.
  EXPECT_EQ(MovedLinkedPart(kRelTypes + "printerSettings", "<x/>", moves), std::nullopt);
  EXPECT_EQ(MovedLinkedPart(kRelTypes + "comments", "<not xml", moves), std::nullopt);
  EXPECT_EQ(MovedLinkedPart(kRelTypes + "comments", "<comments/>", {}), std::nullopt);
  // The order of the two maps matters. Two rows inserted at 2 take B3 to B5 and leave B1; deleting
  // row 1 then removes the comment on B1 and brings the other to B4.
  std::optional<std::string> comments = MovedLinkedPart(
      kRelTypes + "comments",
      "<comments><commentList><comment ref=\"B1\"/><comment ref=\"B3\"/></commentList></comments>",
      Moves({RowMap::Insertion({{2, 2}}), RowMap::Deletion({{1, 1}})}));
  ASSERT_TRUE(comments.has_value());
  EXPECT_EQ(*comments, "<comments><commentList><comment ref=\"B4\"/></commentList></comments>");
  // A pivot table's cells.
  EXPECT_EQ(MovedLinkedPart(kRelTypes + "pivotTable",
                            "<pivotTableDefinition><location ref=\"A3:C9\" firstHeaderRow=\"1\"/>"
                            "</pivotTableDefinition>",
                            moves),
            "<pivotTableDefinition><location ref=\"A4:C10\" firstHeaderRow=\"1\"/>"
            "</pivotTableDefinition>");
  // The threads of later versions alike, replies with their comment.
  std::optional<std::string> threads =
      MovedLinkedPart("http://schemas.microsoft.com/office/2017/10/relationships/threadedComment",
                      "<ThreadedComments><threadedComment ref=\"B1\" id=\"1\"/>"
                      "<threadedComment ref=\"B1\" id=\"2\" parentId=\"1\"/>"
                      "<threadedComment ref=\"B3\" id=\"3\"/></ThreadedComments>",
                      Moves({RowMap::Insertion({{2, 2}}), RowMap::Deletion({{1, 1}})}));
  ASSERT_TRUE(threads.has_value());
  EXPECT_EQ(*threads,
            "<ThreadedComments><threadedComment ref=\"B4\" id=\"3\"/></ThreadedComments>");
}

TEST(KeptRows, ATableKeepsOneRowOfItsBody) {
  const std::string table =
      "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
      "table";
  // The attributes are pasted into the table's start tag. A missing result becomes an empty
  // string, which fails the comparisons below.
  auto moved = [&](const std::string& attributes, const RowMap& map) {
    return MovedLinkedPart(
               table, "<table ref=\"B2:C9\"" + attributes + "><autoFilter ref=\"B2:C9\"/></table>",
               Moves({map}))
        .value_or("");
  };
  // Rows 4 and 5 are part of the body, so the table ends at 7 instead of 9 and its filter with it.
  EXPECT_EQ(moved("", RowMap::Deletion({{4, 5}})),
            "<table ref=\"B2:C7\"><autoFilter ref=\"B2:C7\"/></table>");
  // Its whole body deleted: the header and the row below it.
  EXPECT_EQ(moved("", RowMap::Deletion({{3, 9}})),
            "<table ref=\"B2:C3\"><autoFilter ref=\"B2:C3\"/></table>");
  // With a totals row, which the filter leaves out.
  EXPECT_EQ(moved(" totalsRowCount=\"1\"", RowMap::Deletion({{3, 8}})),
            "<table ref=\"B2:C4\" totalsRowCount=\"1\"><autoFilter ref=\"B2:C3\"/></table>");
  // Two rows more take the table's end from 9 to 11. The filter starts out as B2:C9, and moving it
  // alone would give C11; its end is instead the table's end less the totals row, 10.
  EXPECT_EQ(moved(" totalsRowCount=\"1\"", RowMap::Insertion({{5, 2}})),
            "<table ref=\"B2:C11\" totalsRowCount=\"1\"><autoFilter ref=\"B2:C10\"/></table>");
}

TEST(KeptRows, ChartsAndPivotCachesFollowTheSheetsTheyName) {
  KeptRowMoves details = Moves({RowMap::Insertion({{4, 2}})});
  KeptRowMoves others = Moves({RowMap::Deletion({{1, 1}})});
  // The map holds plain pointers, so both lists of moves must outlive it.
  const SheetRowMoves sheets{{"明细", &details}, {"其他", &others}};
  // Each reference follows the moves of the sheet it names, with or without quotes around the
  // name. Two rows inserted at 4 lie inside $B$3:$B$9 and stretch it to $B$11; deleting row 1 of
  // the other sheet lifts $A$2:$A$8 to $A$1:$A$7.
  std::optional<std::string> chart = MovedReferringPart(
      "application/vnd.openxmlformats-officedocument.drawingml.chart+xml",
      "<c:chartSpace xmlns:c=\"c\"><c:ser><c:val><c:numRef><c:f>'明细'!$B$3:$B$9</c:f>"
      "</c:numRef></c:val><c:cat><c:strRef><c:f>其他!$A$2:$A$8</c:f></c:strRef></c:cat>"
      "</c:ser></c:chartSpace>",
      sheets);
  ASSERT_TRUE(chart.has_value());
  EXPECT_THAT(*chart, HasSubstr("<c:f>'明细'!$B$3:$B$11</c:f>"));
  EXPECT_THAT(*chart, HasSubstr("<c:f>其他!$A$1:$A$7</c:f>"));

  const std::string cache =
      "<pivotCacheDefinition><cacheSource type=\"worksheet\"><worksheetSource ref=\"A1:C9\" "
      "sheet=\"%s\"/></cacheSource></pivotCacheDefinition>";
  const std::string type =
      "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheDefinition+xml";
  // Puts the sheet's name in place of the %s and returns the moved part, or an empty string when
  // there is no result.
  auto source = [&](const std::string& sheet) {
    std::string xml = cache;
    xml.replace(xml.find("%s"), 2, sheet);
    std::optional<std::string> moved = MovedReferringPart(type, xml, sheets);
    return moved.value_or("");
  };
  EXPECT_THAT(source("明细"), HasSubstr("ref=\"A1:C11\""));
  // A sheet without an entry in the map keeps its range. The part still comes back as text, since
  // an empty result would not hold the range.
  EXPECT_THAT(source("第三"), HasSubstr("ref=\"A1:C9\""));
  EXPECT_THAT(source("第三"), Not(HasSubstr("C11")));
  EXPECT_EQ(MovedReferringPart("application/xml", "<x/>", sheets), std::nullopt);
}

// The literal rendering: the sheet's rows as tokens, moved one batch at a
// time; an area is the tokens it holds, rows inserted strictly inside it
// joining it, and lies from its first token left to its last.
class TokenSheet {
 public:
  explicit TokenSheet(int rows) {
    for (int row = 1; row <= rows; ++row) tokens_.push_back(row);
  }
  // The row `at` runs from 1 to Rows() + 1, the last value adding rows below all others. At either
  // end of the sheet a neighbour is missing, so the new rows join no area there.
  void Insert(int at, int count) {
    for (auto& [id, members] : areas_) {
      // Between two rows of the area: the rows above and at `at`.
      const bool inside =
          at >= 2 && at <= static_cast<int>(members.size()) && members[at - 2] && members[at - 1];
      members.insert(members.begin() + (at - 1), count, inside);
    }
    // Original rows count from 1, so 0 can never be mistaken for one of them by RowOf.
    tokens_.insert(tokens_.begin() + (at - 1), count, 0);
  }
  // Both rows are included. An area that loses its last row keeps its entry, and Area then gives
  // an empty string.
  void Delete(int first, int last) {
    for (auto& [id, members] : areas_) {
      members.erase(members.begin() + (first - 1), members.begin() + last);
    }
    tokens_.erase(tokens_.begin() + (first - 1), tokens_.begin() + last);
  }
  int Rows() const { return static_cast<int>(tokens_.size()); }
  // The rows are positions at the time of the call, so areas are added before the first move.
  void AddArea(int id, int first, int last) {
    std::vector<bool> members(tokens_.size(), false);
    for (int row = first; row <= last; ++row) members[row - 1] = true;
    areas_[id] = std::move(members);
  }
  // "A5:A9" or "A5"; empty when the area is gone.
  std::string Area(int id) const {
    const std::vector<bool>& members = areas_.at(id);
    int first = 0, last = 0;
    for (int row = 1; row <= static_cast<int>(members.size()); ++row) {
      if (!members[row - 1]) continue;
      if (first == 0) first = row;
      last = row;
    }
    if (first == 0) return "";
    return "A" + std::to_string(first) + (last != first ? ":A" + std::to_string(last) : "");
  }
  // The row the original row is on now; 0 when deleted.
  int RowOf(int original) const {
    // Searches by token, as the position of an original row is not stored anywhere but in the
    // order of tokens_.
    for (int row = 1; row <= Rows(); ++row) {
      if (tokens_[row - 1] == original) return row;
    }
    return 0;
  }

 private:
  std::vector<int> tokens_;  // the original row, 0 for an inserted one
  // One flag for each current row, which Insert and Delete must keep the same length as tokens_.
  std::map<int, std::vector<bool>> areas_;
};

TEST(KeptRows, RandomMovesInTurnMatchTheRowsMovedOneBatchAtATime) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    // Seeded by the loop counter, so the seed printed with a failure repeats the same moves.
    std::mt19937 random(seed);
    auto draw = [&](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    constexpr int kRows = 30;
    TokenSheet literal(kRows);
    std::string formats, comments = "<comments><commentList>";
    constexpr int kItems = 12;
    for (int id = 1; id <= kItems; ++id) {
      const int first = draw(1, kRows);
      // Up to seven rows, cut off at the sheet's end. A single row is written as A7:A7 here, yet
      // expected back as A7.
      const int last = std::min(kRows, first + draw(0, 6));
      literal.AddArea(id, first, last);
      formats += "<conditionalFormatting sqref=\"A" + std::to_string(first) + ":A" +
                 std::to_string(last) + "\"><cfRule priority=\"" + std::to_string(id) +
                 "\"/></conditionalFormatting>";
      // The comments sit on rows 2, 4 and so on to 24, and authorId carries the id by which each
      // is found again.
      comments += "<comment ref=\"A" + std::to_string(id * 2) + "\" authorId=\"" +
                  std::to_string(id) + "\"/>";
    }
    comments += "</commentList></comments>";
    KeptRowMoves moves;
    for (int step = draw(1, 8); step > 0; --step) {
      // A deletion takes at most four rows and is drawn only with five or more left, so the sheet
      // never runs empty and the draws below always have a valid range. At most eight insertions
      // of three rows leave it far from the last row of a real sheet.
      if (draw(0, 1) == 0 || literal.Rows() < 5) {
        const int at = draw(1, literal.Rows() + 1), count = draw(1, 3);
        literal.Insert(at, count);
        // Every step goes to both sides with the same numbers: at once to the literal sheet, and
        // as a map to the list that the store applies later in one call.
        moves.push_back(std::make_shared<const RowMap>(RowMap::Insertion({{at, count}})));
      } else {
        const int first = draw(1, literal.Rows()),
                  last = std::min(literal.Rows(), first + draw(0, 3));
        literal.Delete(first, last);
        moves.push_back(std::make_shared<const RowMap>(RowMap::Deletion({{first, last}})));
      }
    }

    pugi::xml_document doc;
    const std::string xml = "<worksheet>" + formats + "</worksheet>";
    ASSERT_TRUE(doc.load_string(xml.c_str()));
    MoveKeptRows(doc.document_element(), "明细", true, moves);
    std::map<int, std::string> areas;
    for (pugi::xml_node format : doc.document_element().children("conditionalFormatting")) {
      // Formats that are gone leave gaps, so position says nothing; the rule's priority tells
      // which area this was.
      areas[format.child("cfRule").attribute("priority").as_int()] =
          format.attribute("sqref").value();
    }
    std::optional<std::string> moved_comments = MovedLinkedPart(
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments", comments,
        moves);
    ASSERT_TRUE(moved_comments.has_value());
    pugi::xml_document notes;
    ASSERT_TRUE(notes.load_string(moved_comments->c_str()));
    std::map<int, std::string> cells;
    for (pugi::xml_node note : notes.document_element().child("commentList").children("comment")) {
      cells[note.attribute("authorId").as_int()] = note.attribute("ref").value();
    }
    for (int id = 1; id <= kItems; ++id) {
      // An area missing from the XML counts as an empty string, the same as Area gives for one
      // without rows. A format left behind or dropped too soon therefore fails.
      EXPECT_EQ(areas.count(id) ? areas[id] : "", literal.Area(id))
          << "seed " << seed << " area " << id;
      const int row = literal.RowOf(id * 2);
      EXPECT_EQ(cells.count(id) ? cells[id] : "", row ? "A" + std::to_string(row) : "")
          << "seed " << seed << " note " << id;
    }
  }
}

}  // namespace
}  // namespace tallyweave::store::detail
