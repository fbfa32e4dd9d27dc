#include "cli/command_info.h"

#include <array>
#include <cstddef>
#include <stdexcept>

namespace tallyweave::cli {
namespace {

struct Extra {
  int number;
  std::string_view alias;
  std::string_view help;
  unsigned flags;
};

// By command number. The flags are those of the prompts each command shows.
constexpr std::array<Extra, 12> kExtras{{
    {1, "merge-books", "把文件夹中所有工作簿的行合并到新工作簿“合并表”，去除重复行",
     kFolder | kHeaderRows | kSaveChanges},
    {2, "merge-sheets", "把活动工作簿所有工作表的行合并到最后的工作表“合并表”，去除重复行",
     kHeaderRows},
    {3, "clear-data", "清除一个或所有工作表表头以下的数据行", kHeaderRows | kConfirm | kAllSheets},
    {4, "class-sum", "按所选区域第一列的类别汇总，结果放到目标区域", kRange | kTarget},
    {5, "split-sheets", "按所选列标题下各行的内容把表格拆分为多个工作表", kRange},
    {6, "select-lookup", "按通配符查询所选区域第一列，把匹配的行放到目标区域",
     kRange | kPattern | kTarget},
    {7, "sum-books", "把文件夹中所有工作簿的数逐格相加到新工作簿“汇总表”", kFolder | kSaveChanges},
    {8, "sum-sheets", "把活动工作簿所有工作表的数逐格相加到最后的工作表“汇总表”", 0},
    {9, "insert-blank-rows", "在活动单元格以下每个数据行上方插入空行", 0},
    {10, "delete-blank-rows", "删除活动单元格以下的空行和 0 值行", kConfirm},
    {11, "insert-headers", "在表格每个数据行上方插入所选表头的副本", kRange},
    {12, "print-books", "批量打印或预览多个工作簿", kFolder | kFiles},
}};

std::array<CommandInfo, 12> Build() {
  std::span<const addin::Command> commands = addin::Commands();
  if (commands.size() != kExtras.size()) {
    throw std::logic_error("the command line knows another number of commands than the table");
  }
  std::array<CommandInfo, 12> infos{};
  for (std::size_t i = 0; i < kExtras.size(); ++i) {
    const addin::Command* command = addin::FindByHandler(kExtras[i].number);
    if (command == nullptr) throw std::logic_error("a command number missing from the table");
    infos[i] = {command, kExtras[i].alias, kExtras[i].help, kExtras[i].flags};
  }
  return infos;
}

}  // namespace

std::span<const CommandInfo> CommandInfos() {
  static const std::array<CommandInfo, 12> infos = Build();
  return infos;
}

}  // namespace tallyweave::cli
