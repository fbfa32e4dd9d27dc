#include "addin/ribbon.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace tallyweave::addin {
namespace {

// The document's fragments in document order: the opening tags, the group's
// seventeen children, the closing tags. Each button is one empty-element tag
// with its attributes in the order id, label, onAction, size, screentip,
// supertip, imageMso. The leading blanks of the supertips belong to the texts;
// the host shows them. No text holds a character that would need escaping.
constexpr std::array<std::string_view, 27> kFragments{{
    R"(<customUI xmlns="http://schemas.microsoft.com/office/2006/01/customui">)",
    "<ribbon >",
    "<tabs>",
    R"(<tab id="duzi" label="duzi" insertAfterMso="TabAddIns">)",
    R"(<group id="customGroup" label="合并汇总">)",
    R"(<button id="One" label="多薄合并" onAction="SumBooks" size="large")"
    R"( screentip="合并工作薄——复制表头（列标题）以下的行")"
    R"( supertip="   将某一文件夹或当前文件夹下所有工作薄中各个工作表的表头以下所有行内容复制到一个自动新建的“合并表”工作薄中。要求：工作薄格式必须一致，每个工作薄可以有多个不同的工作表，但所有工作表的表头行数必须相同，工作表一一对应合并到“汇总表”工作薄中。")"
    R"( imageMso="ReplicationOptionsMenu"/>)",
    R"(<button id="Two" label="多表合并" onAction="SumSheets" size="large")"
    R"( screentip="合并工作表——复制表头（列标题）以下的行")"
    R"( supertip="   将当前工作薄中所有工作表的表头以下各行内容复制到一个自动新建的“合并表”工作表中。要求：所有工作表的表头行数必须相同。")"
    R"( imageMso="CreateLabels"/>)",
    R"(<separator id="MySeparator1"/>)",
    R"(<button id="Three" label="清除数据" onAction="DelData" size="large")"
    R"( screentip="删除表头（列标题）以下的所有行")"
    R"( imageMso="AdpDiagramDeleteTable"/>)",
    R"(<separator id="MySeparator2"/>)",
    R"(<button id="four" label="分类汇总" onAction="SumClass1" size="large")"
    R"( screentip="分类汇总")"
    R"( supertip="   将所选区域第一列中内容相同的行的其它各列数据汇总求和。分类汇总结果可放到其它工作表中，但不能跨工作薄。")"
    R"( imageMso="TracePrecedents"/>)",
    R"(<button id="five" label="拆分表格" onAction="SplitSheets" size="large")"
    R"( screentip="拆分成多个工作表")"
    R"( supertip="   将所选列标题下的各行拆分到多个工作表中。要求：表格左上方不能有空行空列。")"
    R"( imageMso="AdpDiagramArrangeTables"/>)",
    R"(<button id="six" label="选择查询" onAction="SelctLookup" size="large")"
    R"( screentip="选择查询")"
    R"( supertip="  在所选区域第一列各行中查找指定内容，并放置到目标区域中。 支持模糊查询: ? 代表单个字符，* 代表多个字符；可将查询结果放到其它工作表中，但不能跨工作薄。")"
    R"( imageMso="ZoomToSelection"/>)",
    R"(<separator id="MySeparator3"/>)",
    R"(<button id="seven" label="多薄汇总" onAction="books_sum" size="large")"
    R"( screentip="多薄汇总求和")"
    R"( supertip="   将某一文件夹或当前文件夹下的所有工作薄中的数据汇总求和（单元格一一对应）。")"
    R"( imageMso="TableStyleTotalsRow"/>)",
    R"(<button id="eight" label="多表汇总" onAction="sheets_sum" size="large")"
    R"( screentip="多表汇总求和")"
    R"( supertip="   将当前工作薄中的所有工作表中的数据汇总到一个工作表中求和（单元格一一对应）。所有工作表格式行列固定且必须一致。")"
    R"( imageMso="AdpDiagramAddRelatedTables"/>)",
    R"(<separator id="MySeparator4"/>)",
    R"(<button id="nine" label="插入空行" onAction="insertNulRow" size="large")"
    R"( screentip="隔行插入空行")"
    R"( supertip="  在当前单元格下隔行插入空行。")"
    R"( imageMso="TraceDependents"/>)",
    R"(<button id="twelve" label="插入表头" onAction="insertHead" size="large")"
    R"( screentip="隔行插入表头")"
    R"( supertip="   在所选表头区域以下隔行插入表头")"
    R"( imageMso="StartOfLine"/>)",
    R"(<button id="ten" label="删除空行" onAction="delNulRow" size="large")"
    R"( screentip="删除空行和0值行")"
    R"( supertip="   删除当前单元格下的所有空行和0值行")"
    R"( imageMso="TracePrecedentsRemoveArrows"/>)",
    R"(<button id="eleven" label="批量打印" onAction="printAllBooks" size="large")"
    R"( screentip="批量打印所有工作薄")"
    R"( supertip="  批量打印某文件夹（或当前文件夹）下的所有工作薄")"
    R"( imageMso="FilePrintQuick"/>)",
    R"(<separator id="MySeparator5"/>)",

    "</group>",
    "</tab>",
    "</tabs>",
    "</ribbon>",
    "</customUI>",
}};

}  // namespace

std::string RibbonXml() {
  std::size_t size = 0;
  for (std::string_view fragment : kFragments) size += fragment.size();
  std::string xml;
  xml.reserve(size);
  for (std::string_view fragment : kFragments) xml += fragment;
  return xml;
}

}  // namespace tallyweave::addin
