#include "addin/ribbon.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "addin/command_table.h"

namespace tallyweave::addin {
namespace {

constexpr std::string_view kNamespace = "http://schemas.microsoft.com/office/2006/01/customui";

using Attributes = std::vector<std::pair<std::string, std::string>>;

// One element of the parsed document, attributes in document order.
struct Element {
  std::string ns;
  std::string name;
  Attributes attributes;
  std::string text;
  std::vector<Element> children;
};

// Parses with namespace processing, so that names arrive as "uri|local".
class TreeBuilder {
 public:
  static std::optional<Element> Parse(const std::string& xml, std::string& error) {
    TreeBuilder builder;
    XML_Parser parser = XML_ParserCreateNS(nullptr, '|');
    XML_SetUserData(parser, &builder);
    XML_SetElementHandler(parser, &TreeBuilder::Start, &TreeBuilder::End);
    XML_SetCharacterDataHandler(parser, &TreeBuilder::Text);
    bool parsed =
        XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
    if (!parsed) {
      error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at column " +
              std::to_string(XML_GetCurrentColumnNumber(parser));
    }
    XML_ParserFree(parser);
    if (!parsed) return std::nullopt;
    return std::move(builder.root_);
  }

 private:
  static void Start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& self = *static_cast<TreeBuilder*>(data);
    Element element;
    std::string qualified = name;
    if (auto bar = qualified.find('|'); bar != std::string::npos) {
      element.ns = qualified.substr(0, bar);
      element.name = qualified.substr(bar + 1);
    } else {
      element.name = qualified;
    }
    for (int i = 0; attributes[i] != nullptr; i += 2) {
      element.attributes.emplace_back(attributes[i], attributes[i + 1]);
    }
    if (self.open_.empty()) {
      self.root_ = std::move(element);
      self.open_.push_back(&self.root_);
    } else {
      auto& children = self.open_.back()->children;
      children.push_back(std::move(element));
      self.open_.push_back(&children.back());
    }
  }
  static void End(void* data, const XML_Char*) {
    static_cast<TreeBuilder*>(data)->open_.pop_back();
  }
  static void Text(void* data, const XML_Char* text, int length) {
    static_cast<TreeBuilder*>(data)->open_.back()->text.append(text, static_cast<size_t>(length));
  }

  Element root_;
  std::vector<Element*> open_;  // children are only appended to the innermost open element
};

Element ParsedRibbon() {
  std::string error;
  std::optional<Element> root = TreeBuilder::Parse(RibbonXml(), error);
  EXPECT_TRUE(root.has_value()) << "the ribbon document is not well-formed: " << error;
  return root.value_or(Element{});
}

// The group's children as the host must see them, left to right.
struct Child {
  std::string_view element;
  std::string_view id;
  std::string_view label;
  std::string_view on_action;
  std::string_view screentip;
  std::optional<std::string_view> supertip;
  std::string_view image;
  int command;
};

const Child kSeparator1{"separator", "MySeparator1", {}, {}, {}, {}, {}, 0};
const Child kSeparator2{"separator", "MySeparator2", {}, {}, {}, {}, {}, 0};
const Child kSeparator3{"separator", "MySeparator3", {}, {}, {}, {}, {}, 0};
const Child kSeparator4{"separator", "MySeparator4", {}, {}, {}, {}, {}, 0};
const Child kSeparator5{"separator", "MySeparator5", {}, {}, {}, {}, {}, 0};

const std::vector<Child> kGroup = {
    {"button", "One", "多薄合并", "SumBooks", "合并工作薄——复制表头（列标题）以下的行",
     "   "
     "将某一文件夹或当前文件夹下所有工作薄中各个工作表的表头以下所有行内容复制到一个自动新建的“合并"
     "表”工作薄中。要求：工作薄格式必须一致，每个工作薄可以有多个不同的工作表，但所有工作表的表头行"
     "数必须相同，工作表一一对应合并到“汇总表”工作薄中。",
     "ReplicationOptionsMenu", 1},
    {"button", "Two", "多表合并", "SumSheets", "合并工作表——复制表头（列标题）以下的行",
     "   "
     "将当前工作薄中所有工作表的表头以下各行内容复制到一个自动新建的“合并表”工作表中。要求：所有工"
     "作表的表头行数必须相同。",
     "CreateLabels", 2},
    kSeparator1,
    {"button", "Three", "清除数据", "DelData", "删除表头（列标题）以下的所有行", std::nullopt,
     "AdpDiagramDeleteTable", 3},
    kSeparator2,
    {"button", "four", "分类汇总", "SumClass1", "分类汇总",
     "   "
     "将所选区域第一列中内容相同的行的其它各列数据汇总求和。分类汇总结果可放到其它工作表中，但不能"
     "跨工作薄。",
     "TracePrecedents", 4},
    {"button", "five", "拆分表格", "SplitSheets", "拆分成多个工作表",
     "   将所选列标题下的各行拆分到多个工作表中。要求：表格左上方不能有空行空列。",
     "AdpDiagramArrangeTables", 5},
    {"button", "six", "选择查询", "SelctLookup", "选择查询",
     "  在所选区域第一列各行中查找指定内容，并放置到目标区域中。 支持模糊查询: ? 代表单个字符，* "
     "代表多个字符；可将查询结果放到其它工作表中，但不能跨工作薄。",
     "ZoomToSelection", 6},
    kSeparator3,
    {"button", "seven", "多薄汇总", "books_sum", "多薄汇总求和",
     "   将某一文件夹或当前文件夹下的所有工作薄中的数据汇总求和（单元格一一对应）。",
     "TableStyleTotalsRow", 7},
    {"button", "eight", "多表汇总", "sheets_sum", "多表汇总求和",
     "   "
     "将当前工作薄中的所有工作表中的数据汇总到一个工作表中求和（单元格一一对应）。所有工作表格式行"
     "列固定且必须一致。",
     "AdpDiagramAddRelatedTables", 8},
    kSeparator4,
    {"button", "nine", "插入空行", "insertNulRow", "隔行插入空行", "  在当前单元格下隔行插入空行。",
     "TraceDependents", 9},
    {"button", "twelve", "插入表头", "insertHead", "隔行插入表头",
     "   在所选表头区域以下隔行插入表头", "StartOfLine", 11},
    {"button", "ten", "删除空行", "delNulRow", "删除空行和0值行",
     "   删除当前单元格下的所有空行和0值行", "TracePrecedentsRemoveArrows", 10},
    {"button", "eleven", "批量打印", "printAllBooks", "批量打印所有工作薄",
     "  批量打印某文件夹（或当前文件夹）下的所有工作薄", "FilePrintQuick", 12},
    kSeparator5,
};

Attributes ExpectedAttributes(const Child& child) {
  Attributes attributes = {{"id", std::string(child.id)}};
  if (child.element == "separator") return attributes;
  attributes.emplace_back("label", child.label);
  attributes.emplace_back("onAction", child.on_action);
  attributes.emplace_back("size", "large");
  attributes.emplace_back("screentip", child.screentip);
  if (child.supertip) attributes.emplace_back("supertip", *child.supertip);
  attributes.emplace_back("imageMso", child.image);
  return attributes;
}

// Follows the only child of each level down to the group, checking each level
// on the way.
const Element* Descend(const Element& element, std::string_view name) {
  EXPECT_EQ(element.children.size(), 1u) << "under " << element.name;
  if (element.children.size() != 1) return nullptr;
  const Element& child = element.children.front();
  EXPECT_EQ(child.name, name);
  EXPECT_EQ(child.ns, kNamespace) << child.name;
  return &child;
}

// customUI/ribbon/tabs/tab/group, once the test above has shown that each level holds one child.
const Element& Group(const Element& root) {
  return root.children.at(0).children.at(0).children.at(0).children.at(0);
}

TEST(RibbonXml, IsOneLineWithoutDeclaration) {
  std::string xml = RibbonXml();
  EXPECT_TRUE(xml.starts_with("<customUI ")) << xml.substr(0, 40);
  EXPECT_EQ(xml.find_first_of("\r\n"), std::string::npos);
  EXPECT_NE(xml.find("<ribbon >"), std::string::npos);
}

TEST(RibbonXml, TabAndGroupInTheCustomUiNamespace) {
  Element root = ParsedRibbon();
  EXPECT_EQ(root.name, "customUI");
  EXPECT_EQ(root.ns, kNamespace);
  EXPECT_TRUE(root.attributes.empty());

  const Element* ribbon = Descend(root, "ribbon");
  ASSERT_NE(ribbon, nullptr);
  EXPECT_TRUE(ribbon->attributes.empty());
  const Element* tabs = Descend(*ribbon, "tabs");
  ASSERT_NE(tabs, nullptr);
  const Element* tab = Descend(*tabs, "tab");
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->attributes,
            (Attributes{{"id", "duzi"}, {"label", "duzi"}, {"insertAfterMso", "TabAddIns"}}));
  const Element* group = Descend(*tab, "group");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->attributes, (Attributes{{"id", "customGroup"}, {"label", "合并汇总"}}));
}

TEST(RibbonXml, GroupHoldsTheButtonsAndSeparatorsInOrder) {
  Element root = ParsedRibbon();
  const Element& group = Group(root);
  ASSERT_EQ(group.children.size(), kGroup.size());
  for (size_t i = 0; i < kGroup.size(); ++i) {
    SCOPED_TRACE("child " + std::to_string(i + 1) + " " + std::string(kGroup[i].id));
    const Element& child = group.children[i];
    EXPECT_EQ(child.name, kGroup[i].element);
    EXPECT_EQ(child.ns, kNamespace);
    EXPECT_EQ(child.attributes, ExpectedAttributes(kGroup[i]));
    EXPECT_TRUE(child.children.empty());
  }
}

TEST(RibbonXml, HoldsNoTextBetweenTags) {
  // Text inside the elements would be character data the schema does not allow.
  Element root = ParsedRibbon();
  std::vector<const Element*> pending = {&root};
  while (!pending.empty()) {
    const Element* element = pending.back();
    pending.pop_back();
    EXPECT_EQ(element->text, "") << "inside " << element->name;
    for (const Element& child : element->children) pending.push_back(&child);
  }
}

// Ribbon and command table must agree: every onAction is a callback of the
// table, and the button carries that command's label.
TEST(RibbonXml, EveryButtonReachesItsCommand) {
  Element root = ParsedRibbon();
  const Element& group = Group(root);
  std::set<int> reached;
  size_t row = 0;
  for (const Element& child : group.children) {
    const Child& expected = kGroup.at(row++);
    if (child.name != "button") continue;
    auto attribute = [&](std::string_view name) {
      for (const auto& [key, value] : child.attributes) {
        if (key == name) return value;
      }
      return std::string();
    };
    SCOPED_TRACE(attribute("id"));
    const Command* command = FindByCallback(attribute("onAction"));
    ASSERT_NE(command, nullptr) << "no command for onAction " << attribute("onAction");
    EXPECT_EQ(command->number, expected.command);
    EXPECT_EQ(command->label, attribute("label"));
    reached.insert(command->number);
  }
  EXPECT_EQ(reached.size(), 12u);
}

}  // namespace
}  // namespace tallyweave::addin
