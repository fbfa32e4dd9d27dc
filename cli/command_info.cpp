#include "cli/command_info.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>

namespace tallyweave::cli {
namespace {

using enum Asked;

constexpr std::array kMergeBooks{kFolder, kHeaderRows, kSaveChanges};
constexpr std::array kMergeSheets{kHeaderRows};
constexpr std::array kClearData{kHeaderRows, kScope};
constexpr std::array kClassSum{kRange, kTarget};
constexpr std::array kSplit{kRange};
constexpr std::array kLookup{kRange, kPattern, kTarget};
constexpr std::array kSumBooks{kFolder, kSaveChanges};
constexpr std::span<const Asked> kNone{};
constexpr std::array kDeleteRows{kConfirm};
constexpr std::array kHeaders{kRange};
constexpr std::array kPrint{kFolder, kFiles, kPrintEach};

struct Extra {
  int number;
  std::string_view alias;
  std::string_view help;
  bool needs_workbook;
  std::span<const Asked> asks;
};

// By command number.
constexpr std::array<Extra, 12> kExtras{{
    {1, "merge-books", "把文件夹中所有工作簿的行合并到新工作簿“合并表”，去除重复行", false,
     kMergeBooks},
    {2, "merge-sheets", "把活动工作簿所有工作表的行合并到最后的工作表“合并表”，去除重复行", true,
     kMergeSheets},
    {3, "clear-data", "清除一个或所有工作表表头以下的数据行", true, kClearData},
    {4, "class-sum", "按所选区域第一列的类别汇总，结果放到目标区域", true, kClassSum},
    {5, "split-sheets", "按所选列标题下各行的内容把表格拆分为多个工作表", true, kSplit},
    {6, "select-lookup", "按通配符查询所选区域第一列，把匹配的行放到目标区域", true, kLookup},
    {7, "sum-books", "把文件夹中所有工作簿的数逐格相加到新工作簿“汇总表”", false, kSumBooks},
    {8, "sum-sheets", "把活动工作簿所有工作表的数逐格相加到最后的工作表“汇总表”", true, kNone},
    {9, "insert-blank-rows", "在活动单元格以下每个数据行上方插入空行", true, kNone},
    {10, "delete-blank-rows", "删除活动单元格以下的空行和 0 值行", true, kDeleteRows},
    {11, "insert-headers", "在表格每个数据行上方插入所选表头的副本", true, kHeaders},
    {12, "print-books", "批量打印或预览多个工作簿", false, kPrint},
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
    infos[i] = {command, kExtras[i].alias, kExtras[i].help, kExtras[i].needs_workbook,
                kExtras[i].asks};
  }
  return infos;
}

}  // namespace

bool CommandInfo::Asks(Asked asked) const {
  return std::find(asks.begin(), asks.end(), asked) != asks.end();
}

std::span<const CommandInfo> CommandInfos() {
  static const std::array<CommandInfo, 12> infos = Build();
  return infos;
}

const CommandInfo* FindCommand(std::string_view name) {
  for (const CommandInfo& info : CommandInfos()) {
    if (info.command->label == name || info.alias == name) return &info;
  }
  return nullptr;
}

}  // namespace tallyweave::cli
