// How the store names parts and declares their relationships and types.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/internal.h"

namespace tallyweave::store::detail {
namespace {

TEST(Relationships, TargetsResolveFromTheirSourcesFolder) {
  struct Case {
    const char* source;
    const char* target;
    const char* part;
  };
  // Targets resolve against the folder of the source part, a leading slash starts at the package
  // root, and an empty source is the package itself. Steps above the root stop there, so
  // ../../../escape.xml ends as escape.xml.
  for (const Case& c :
       {Case{"xl/drawings/drawing1.xml", "../media/image1.png", "xl/media/image1.png"},
        Case{"xl/workbook.xml", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
        Case{"xl/workbook.xml", "/xl/styles.xml", "xl/styles.xml"},
        Case{"xl/workbook.xml", "./theme/../theme/theme1.xml", "xl/theme/theme1.xml"},
        Case{"", "xl/workbook.xml", "xl/workbook.xml"},
        Case{"xl/workbook.xml", "../../../escape.xml", "escape.xml"}}) {
    EXPECT_EQ(ResolveTarget(c.source, c.target), c.part) << c.source << " -> " << c.target;
  }
}

TEST(Relationships, ARelsPartNamesItsSource) {
  EXPECT_EQ(RelsNameOf("xl/worksheets/sheet1.xml"), "xl/worksheets/_rels/sheet1.xml.rels");
  EXPECT_EQ(RelsNameOf("xl/workbook.xml"), "xl/_rels/workbook.xml.rels");
  EXPECT_EQ(SourceOfRels("xl/worksheets/_rels/sheet1.xml.rels"), "xl/worksheets/sheet1.xml");
  // The folder and the extension are matched whatever their case, and the rest of the name keeps
  // its own.
  EXPECT_EQ(SourceOfRels("XL/_RELS/Workbook.xml.RELS"), "XL/Workbook.xml");
  // An empty name is a valid answer, the package itself; no value means the name is not that of a
  // relationships part.
  EXPECT_EQ(SourceOfRels("_rels/.rels"), "");
  EXPECT_EQ(SourceOfRels("xl/worksheets/sheet1.xml"), std::nullopt);
  // The _rels folder must hold the part directly.
  EXPECT_EQ(SourceOfRels("xl/_rels/sub/part.xml.rels"), std::nullopt);
}

TEST(Relationships, WrittenFromThePackageRootAndExternalAsGiven) {
  std::string xml = RelationshipsXml({{"rId1", "t/image", "xl/media/a&b.png", false},
                                      {"rId2", "t/hyperlink", "http://x.test/?a=1&b=2", true}});
  // A part's name gets a leading slash, so the written target no longer depends on the source's
  // folder; an external target is only escaped.
  EXPECT_THAT(xml, ::testing::HasSubstr(
                       R"(<Relationship Id="rId1" Type="t/image" Target="/xl/media/a&amp;b.png"/>)"
                       R"(<Relationship Id="rId2" Type="t/hyperlink" )"
                       R"(Target="http://x.test/?a=1&amp;b=2" TargetMode="External"/>)"));
  // Reading it back takes the slash off and undoes the escaping.
  std::vector<Relationship> again = ParseRelationships("xl/drawings/drawing1.xml", xml);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].target, "xl/media/a&b.png");
  EXPECT_EQ(again[1].target, "http://x.test/?a=1&b=2");
  EXPECT_TRUE(again[1].external);
}

TEST(ContentTypes, OverridesOnlyForThePartsWrittenAndTheirExtensionsOtherwise) {
  ContentTypes types;
  // Extensions and part names are given in mixed case here and must match, and be written, in
  // lower case.
  types.Read(
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="PNG" ContentType="image/png"/>)"
      R"(<Override PartName="/xl/gone.xml" ContentType="application/gone"/>)"
      R"(<Override PartName="/XL/Drawings/Drawing1.xml" ContentType="application/drawing"/></Types>)");
  EXPECT_EQ(types.TypeOf("xl/media/image1.png"), "image/png");
  EXPECT_EQ(types.TypeOf("xl/drawings/drawing1.xml"), "application/drawing");
  EXPECT_EQ(types.TypeOf("xl/media/image1.jpeg"), "");
  // Only the parts passed in are declared: the drawing by an override, the picture through its
  // extension.
  std::string xml = types.Xml({"xl/drawings/drawing1.xml", "xl/media/image1.png"});
  EXPECT_THAT(
      xml,
      ::testing::HasSubstr(
          R"(<Default Extension="png" ContentType="image/png"/>)"
          R"(<Override PartName="/xl/drawings/drawing1.xml" ContentType="application/drawing"/></Types>)"));
  EXPECT_THAT(xml, ::testing::Not(::testing::HasSubstr("gone")));
}

}  // namespace
}  // namespace tallyweave::store::detail
