#include "addin/command_table.h"

#include <array>
#include <cstddef>
#include <string>

#include "commands/merge_main.h"
#include "host/utf8.h"
#include "print/print_dialog.h"

namespace tallyweave::addin {
namespace {

// Rows without a procedure fail as not available until their command is built.
// Row 12 shows the print dialog 打印 rather than run a procedure of merge_main.
constexpr std::array<Command, 12> kCommands{{
    {1, "SumBooks", "多薄合并", "vbtn1_Click", "MergeWorkbooks", &commands::MergeWorkbooks},
    {2, "SumSheets", "多表合并", "vbtn2_Click", "MergeSheets", &commands::MergeSheets},
    {3, "DelData", "清除数据", "vbtn3_Click", "ClearData", &commands::ClearData},
    {4, "sumClass1", "分类汇总", "vbtn4_Click", "ClassSum", &commands::ClassSum},
    {5, "SplitSheets", "拆分表格", "vbtn5_Click", "SplitByColumn", &commands::SplitByColumn},
    {6, "SelctLookup", "选择查询", "vbtn6_Click", "SelectLookup", &commands::SelectLookup},
    {7, "books_sum", "多薄汇总", "vbtn7_Click", "SumBooksCells", &commands::SumBooksCells},
    {8, "sheets_sum", "多表汇总", "vbtn8_Click", "SumSheetsCells", &commands::SumSheetsCells},
    {9, "insertNulRow", "插入空行", "vbtn9_Click", "InsertNullRows", &commands::InsertNullRows},
    {10, "delNulRow", "删除空行", "vbtn10_Click", "DeleteNullRows", &commands::DeleteNullRows},
    {11, "insertHead", "插入表头", "vbtn11_Click", "InsertHeads", &commands::InsertHeads},
    {12, "printAllBooks", "批量打印", "vbtn12_Click", "对话框“打印”", &print::ShowPrintDialog},
}};

// Callback names are ASCII identifiers, so folding ASCII letters is the whole
// of the host's case rule for them.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && host::AsciiLower(a) == host::AsciiLower(b);
}

}  // namespace

std::span<const Command> Commands() { return kCommands; }

const Command* FindByCallback(std::string_view name) {
  for (const Command& command : kCommands) {
    if (EqualIgnoringCase(command.callback, name)) return &command;
  }
  return nullptr;
}

const Command* FindByHandler(int handler) {
  if (handler < 1 || handler > static_cast<int>(kCommands.size())) return nullptr;
  return &kCommands[static_cast<std::size_t>(handler - 1)];
}

void Execute(const Command& command, host::Application& app, host::Platform& platform) {
  if (command.procedure == nullptr) {
    throw host::HostError(host::ErrorKind::kNotAvailable, std::string(command.label) + "（" +
                                                              std::string(command.procedure_name) +
                                                              "）在此版本中不可用");
  }
  command.procedure(app, platform);
}

}  // namespace tallyweave::addin
