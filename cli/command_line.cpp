#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <new>
#include <ostream>
#include <sstream>

#include "addin/connect.h"
#include "cli/command_info.h"
#include "host/embedded/embedded_host.h"
#include "host/host.h"
#include "host/value.h"

namespace tallyweave::cli {
namespace {

// One code point of UTF-8 text at `at`, which moves past it.
char32_t NextCodePoint(const std::string& text, std::size_t& at) {
  auto byte = static_cast<unsigned char>(text[at++]);
  int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
  char32_t code = extra == 0 ? byte : byte & (0x3F >> extra);
  for (; extra > 0 && at < text.size(); --extra) {
    code = (code << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
  }
  return code;
}

bool IsWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The library's help columns, measured in terminal columns rather than bytes.
std::string HelpLine(const std::string& name, const std::string& description, std::size_t width) {
  std::string line = "  " + name;
  std::size_t used = DisplayWidth(line);
  std::string indent(width, ' ');
  if (!description.empty()) {
    if (used >= width) {
      line += "\n" + indent;
    } else {
      line += std::string(width - used, ' ');
    }
    for (char c : description) {
      line += c;
      if (c == '\n') line += indent;
    }
  }
  return line + "\n";
}

class ChineseFormatter : public CLI::Formatter {
 public:
  ChineseFormatter() {
    label("Usage", "用法");
    label("OPTIONS", "选项");
    label("SUBCOMMAND", "命令");
    label("SUBCOMMANDS", "命令");
    label("Positionals", "参数");
    label("REQUIRED", "（必填）");
    label("TEXT", "文本");
    label("FLOAT", "数");
    label("INT", "整数");
    column_width(34);
  }

  std::string make_subcommand(const CLI::App* sub) const override {
    return HelpLine(sub->get_display_name(true), sub->get_description(), get_column_width());
  }

  std::string make_option(const CLI::Option* option, bool is_positional) const override {
    return HelpLine(make_option_name(option, is_positional) + make_option_opts(option),
                    make_option_desc(option), get_column_width());
  }
};

// Where the parsed flags go. Only one subcommand runs, so all share it.
struct Parsed {
  RunOptions run;
  std::optional<double> header_rows;
  bool yes = false, no = false, all_sheets = false;
  std::optional<std::string> save_changes;
  // 批量打印's dialog.
  bool whole = false, collate = false, no_collate = false;
  std::optional<std::vector<std::string>> selected_sheets;
  std::optional<std::string> positions;
};

constexpr const char* kWorkbookGroup = "工作簿与宿主";
constexpr const char* kAnswerGroup = "提示的回答";
constexpr const char* kSaveGroup = "保存";
constexpr const char* kPrintGroup = "打印对话框";

std::string NonNegative(const std::string& text) {
  std::optional<double> number = host::NumberFromText(text);
  if (number && *number >= 0) return "";
  return "表头行数须是 0 或更大的数，而不是 " + text;
}

std::string OneOfSaveAnswers(const std::string& text) {
  if (text == "yes" || text == "no" || text == "cancel") return "";
  return "取 yes、no 或 cancel，而不是 " + text;
}

void AddSetup(CLI::App& sub, Parsed& parsed) {
  sub.add_option("工作簿", parsed.run.workbooks, "要打开的工作簿文件（.xlsx、.xlsm），按顺序打开")
      ->type_name("");
  sub.add_option("--active", parsed.run.active, "活动工作簿（默认第一个）")
      ->type_name("文件")
      ->group(kWorkbookGroup);
  sub.add_option("--sheet", parsed.run.sheet, "活动工作表")
      ->type_name("名称")
      ->group(kWorkbookGroup);
  sub.add_option("--sheets", parsed.run.sheets, "窗口中选定的工作表，第一个为活动工作表")
      ->type_name("名称,名称")
      ->delimiter(',')
      ->group(kWorkbookGroup);
  sub.add_option("--select", parsed.run.select,
                 "选定区域，如 'Sheet1!B2:D9'；左上角单元格为活动单元格")
      ->type_name("区域")
      ->group(kWorkbookGroup);
  sub.add_option("--host-version", parsed.run.host_version, "宿主的版本号文本")
      ->type_name("版本")
      ->capture_default_str()
      ->group(kWorkbookGroup);
  sub.add_flag("--no-read-ahead{false}", parsed.run.read_ahead,
               "不在其他核上提前读取文件夹中接下来的工作簿（结果相同，只是较慢；用于对比测量）")
      ->group(kWorkbookGroup);
}

void AddAnswers(CLI::App& sub, Parsed& parsed, const CommandInfo& info) {
  Answers& answers = parsed.run.answers;
  if (info.Asks(Asked::kHeaderRows)) {
    sub.add_option("--header-rows", parsed.header_rows, "表头行数（“表头行数”的回答），0 或更大")
        ->type_name("N")
        ->check(NonNegative, "", "")
        ->group(kAnswerGroup);
  }
  if (info.Asks(Asked::kRange)) {
    sub.add_option("--range", answers.range,
                   "要处理的区域，如 Sheet1!$A$1:$F$30，或活动工作表上的 A1:F30")
        ->type_name("区域")
        ->group(kAnswerGroup);
  }
  if (info.Asks(Asked::kTarget)) {
    sub.add_option("--target", answers.target, "放置结果的目标区域，写法同 --range")
        ->type_name("区域")
        ->group(kAnswerGroup);
  }
  if (info.Asks(Asked::kPattern)) {
    sub.add_option("--pattern", answers.pattern, "查询目标，可用通配符 * ? #")
        ->type_name("文本")
        ->group(kAnswerGroup);
  }
  if (info.Asks(Asked::kConfirm) || info.Asks(Asked::kScope) || info.Asks(Asked::kPrintEach)) {
    // Flags that exclude each other are checked after parsing: the library's
    // own note of it would crowd the help's first column.
    sub.add_flag("--yes", parsed.yes, "对确认框回答“确定”")->group(kAnswerGroup);
    sub.add_flag("--no", parsed.no,
                 info.Asks(Asked::kConfirm) ? "对确认框回答“取消”，即取消命令"
                 : info.Asks(Asked::kPrintEach) ? "对确认框回答“取消”，即跳过该工作簿"
                                                : "对确认框回答“取消”，即只清除活动工作表")
        ->group(kAnswerGroup);
    if (info.Asks(Asked::kScope)) {
      sub.add_flag("--all-sheets", parsed.all_sheets, "清除所有工作表（即对范围问题回答“确定”）")
          ->group(kAnswerGroup);
    }
  }
  if (info.Asks(Asked::kFolder)) {
    sub.add_option("--folder", answers.folder, "选择文件夹的回答")
        ->type_name("文件夹")
        ->group(kAnswerGroup);
  }
  if (info.Asks(Asked::kFiles)) {
    sub.add_option("--files", answers.files, "打开文件对话框的回答，多个用逗号分隔")
        ->type_name("文件,文件")
        ->delimiter(',')
        ->group(kAnswerGroup);
  }
  if (info.Asks(Asked::kSaveChanges)) {
    sub.add_option("--save-changes", parsed.save_changes,
                   "宿主关闭已更改的工作簿时问是否保存：yes、no 或 cancel")
        ->type_name("yes|no|cancel")
        ->check(OneOfSaveAnswers, "", "")
        ->group(kAnswerGroup);
  }
}

// The dialog 打印's controls, which the command line sets before it presses
// 确 定 (or 预 览), and where the printed pages go.
void AddPrinting(CLI::App& sub, Parsed& parsed) {
  PrintRun& print = parsed.run.print;
  sub.add_flag("--whole", parsed.whole, "打印内容：整个工作薄（每个工作簿的所有工作表）")
      ->group(kPrintGroup);
  sub.add_option("--selected-sheets", parsed.selected_sheets,
                 "打印内容：选定工作表，即每个工作簿中与这些名称相同的工作表"
                 "（这些工作表在活动窗口中选定；没有给出工作簿时用一个新工作簿的窗口）")
      ->type_name("名称,名称")
      ->delimiter(',')
      ->group(kPrintGroup);
  sub.add_option("--positions", parsed.positions, "打印内容：指定工作表，从第 FROM 个到第 TO 个")
      ->type_name("FROM-TO")
      ->group(kPrintGroup);
  sub.add_option("--copies", print.choices.copies, "份数（默认 1）")
      ->type_name("N")
      ->group(kPrintGroup);
  sub.add_flag("--collate", parsed.collate, "逐份打印（默认）")->group(kPrintGroup);
  sub.add_flag("--no-collate", parsed.no_collate, "不逐份打印：每页连续打印各份")
      ->group(kPrintGroup);
  sub.add_flag("--preview", print.choices.preview,
               "预览而不打印：把将要打印的页面写成 PDF 和每页的 PNG 图片，放在 --pdf "
               "文件夹或一个新的临时文件夹中")
      ->group(kPrintGroup);
  sub.add_option("--pdf", print.pdf_folder, "打印成 PDF 文件，放在此文件夹中，而不送到打印机")
      ->type_name("文件夹")
      ->group(kPrintGroup);
  sub.add_option("--printer", print.queue, "打印到此打印机（CUPS 队列，默认为系统的默认打印机）")
      ->type_name("名称")
      ->group(kPrintGroup);
}

// The dialog's choices from the flags; a text for the user when they do not
// fit together.
std::optional<std::string> PrintChoicesOf(Parsed& parsed) {
  PrintRun& print = parsed.run.print;
  PrintChoices& choices = print.choices;
  int contents =
      (parsed.whole ? 1 : 0) + (parsed.selected_sheets ? 1 : 0) + (parsed.positions ? 1 : 0);
  if (contents > 1) return "--whole、--selected-sheets 和 --positions 只能用一个";
  if (parsed.collate && parsed.no_collate) return "--collate 不能与 --no-collate 同用";
  if (print.pdf_folder && print.queue) return "--pdf 不能与 --printer 同用";
  if (parsed.run.answers.folder && parsed.run.answers.files) {
    return "--folder（所有工作薄）不能与 --files（选择工作薄）同用";
  }
  choices.chosen_books = parsed.run.answers.files.has_value();
  choices.whole = parsed.whole;
  if (parsed.selected_sheets) {
    if (parsed.selected_sheets->empty()) return "--selected-sheets 需要工作表名称";
    choices.selected_sheets = true;
    print.selected_sheets = *parsed.selected_sheets;
  }
  if (parsed.positions) {
    // FROM-TO: FROM is everything before the first "-" after its first
    // character, so that a negative FROM can still be given.
    const std::string& text = *parsed.positions;
    size_t dash = text.size() > 1 ? text.find('-', 1) : std::string::npos;
    if (dash == std::string::npos) return "--positions 写作 FROM-TO，如 2-3，而不是 " + text;
    choices.first = text.substr(0, dash);
    choices.last = text.substr(dash + 1);
  }
  if (parsed.collate) choices.collate = true;
  if (parsed.no_collate) choices.collate = false;
  return std::nullopt;
}

void AddSaving(CLI::App& sub, Parsed& parsed) {
  sub.add_option("-o,--output", parsed.run.output, "把活动工作簿（命令的结果）另存到此路径")
      ->type_name("路径")
      ->group(kSaveGroup);
  sub.add_flag("--in-place", parsed.run.in_place, "把已更改的工作簿保存回原文件（不能与 -o 同用）")
      ->group(kSaveGroup);
}

std::string Footer() {
  return "每个提示都可用参数回答；没有回答的提示在终端上询问，标准输入不是终端时以状态 2 结束。\n"
         "命令新建的工作簿保存到命令放置的位置；更改的工作簿只保存到 -o 路径，或用 --in-place。\n"
         "退出状态：0 完成，1 命令失败，2 用法错误，3 已取消。";
}

std::u32string CodePoints(const std::string& text) {
  std::u32string points;
  for (std::size_t at = 0; at < text.size();) points += NextCodePoint(text, at);
  return points;
}

// Levenshtein distance, in characters rather than bytes, so that one Chinese
// character mistyped counts once.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::u32string x = CodePoints(a), y = CodePoints(b);
  std::vector<std::size_t> row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

std::vector<std::string> CommandNames() {
  std::vector<std::string> names;
  for (const CommandInfo& info : CommandInfos()) {
    names.emplace_back(info.command->label);
    names.emplace_back(info.alias);
  }
  names.emplace_back("addin");
  return names;
}

// The message for a command name that is none of `names`, with the nearest
// of them when any is near enough to be what was meant; `parent` is the
// command it was given to, if any.
std::string UnknownCommand(const std::string& name, const std::vector<std::string>& names,
                           const std::string& parent = "") {
  std::size_t best = std::string::npos;
  std::vector<std::string> nearest;
  for (const std::string& candidate : names) {
    std::size_t distance = EditDistance(name, candidate);
    std::size_t length = std::max(CodePoints(name).size(), CodePoints(candidate).size());
    // More than half the name changed is another word, not a typing slip.
    if (distance * 2 > length) continue;
    if (distance < best) {
      best = distance;
      nearest.clear();
    }
    if (distance == best) nearest.push_back(candidate);
  }
  std::string message = "没有命令“" + parent + name + "”";
  if (!nearest.empty()) {
    message += "。是不是要用";
    for (std::size_t i = 0; i < nearest.size(); ++i) {
      message += (i == 0 ? "" : "或") + ("“" + parent + nearest[i] + "”");
    }
    message += "？";
  }
  return message;
}

// The library's parse errors in Chinese, its own English text kept after
// them; the checks of flag values give their own Chinese texts.
std::string ParseErrorText(const CLI::ParseError& error) {
  std::string english = error.what();
  if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) return english;
  std::string chinese = "参数有误";
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    chinese = "此命令不认识这些参数";
  } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    chinese = "参数缺少值或值的个数不对";
  } else if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    chinese = "缺少命令或必需的参数";
  } else if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
    chinese = "参数的值不对";
  }
  return chinese + "（" + english + "）";
}

bool IsCommandName(const std::string& name) {
  return name == "addin" || FindCommand(name) != nullptr;
}

}  // namespace

std::size_t DisplayWidth(const std::string& text) {
  std::size_t width = 0;
  for (std::size_t at = 0; at < text.size();) width += IsWide(NextCodePoint(text, at)) ? 2 : 1;
  return width;
}

int Main(const std::vector<std::string>& arguments, std::shared_ptr<embedded::Store> files,
         Console& console) {
  CLI::App app("Tallyweave 批量工具：在工作簿文件上运行加载项的命令。", "tallyweave");
  app.formatter(std::make_shared<ChineseFormatter>());
  app.option_defaults()->group("选项");
  app.set_help_flag("-h,--help", "显示帮助");
  app.require_subcommand(1);
  app.footer(Footer());

  Parsed parsed;
  std::vector<std::pair<CLI::App*, const CommandInfo*>> subcommands;
  for (const CommandInfo& info : CommandInfos()) {
    CLI::App* sub = app.add_subcommand(
        std::string(info.command->label),
        std::string(info.help) + "（" + std::string(info.command->procedure_name) + "）");
    sub->alias(std::string(info.alias));
    sub->group("命令");
    sub->set_help_flag("-h,--help", "显示帮助");
    sub->footer(Footer());
    AddSetup(*sub, parsed);
    AddAnswers(*sub, parsed, info);
    if (info.Asks(Asked::kPrintEach)) AddPrinting(*sub, parsed);
    AddSaving(*sub, parsed);
    subcommands.emplace_back(sub, &info);
  }
  CLI::App* addin = app.add_subcommand("addin", "加载项本身：addin ribbon 打印功能区文档");
  addin->group("加载项");
  addin->set_help_flag("-h,--help", "显示帮助");
  addin->require_subcommand(1);
  CLI::App* ribbon =
      addin->add_subcommand("ribbon", "打印宿主向加载项要的功能区文档（GetCustomUI）");
  ribbon->set_help_flag("-h,--help", "显示帮助");

  if (arguments.empty()) {
    console.err << "tallyweave: 用法错误：没有给出命令\n（tallyweave --help 列出命令）\n";
    return kExitUsage;
  }
  auto usage = [&console](const std::string& message) {
    console.err << "tallyweave: 用法错误：" << message << "\n（tallyweave --help 列出命令）\n";
    return kExitUsage;
  };
  const std::string& first = arguments[0];
  if (!first.empty() && first[0] != '-' && !IsCommandName(first)) {
    return usage(UnknownCommand(first, CommandNames()));
  }
  // The library would only say that a command is missing.
  if (!first.empty() && first[0] == '-' && first != "-h" && first != "--help") {
    return usage("不认识选项“" + first + "”：先写命令，选项写在命令之后");
  }
  if (first == "addin" && arguments.size() > 1 && !arguments[1].empty() && arguments[1][0] != '-' &&
      arguments[1] != "ribbon") {
    return usage(UnknownCommand(arguments[1], {"ribbon"}, "addin "));
  }
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::string help = app.help();
    for (const auto& [sub, info] : subcommands) {
      if (sub->parsed()) help = sub->help("tallyweave");
    }
    if (addin->parsed()) {
      help = ribbon->parsed() ? ribbon->help("tallyweave addin") : addin->help("tallyweave");
    }
    console.out << help;
    return kExitOk;
  } catch (const CLI::ParseError& error) {
    console.err << "tallyweave: 用法错误：" << ParseErrorText(error)
                << "\n（tallyweave --help 列出命令）\n";
    return kExitUsage;
  }

  if (ribbon->parsed()) {
    embedded::EmbeddedHost host;
    addin::Connect connect(host.platform());
    console.out << connect.GetCustomUI("Microsoft.Excel.Workbook") << "\n";
    return kExitOk;
  }
  for (const auto& [sub, info] : subcommands) {
    if (!sub->parsed()) continue;
    RunOptions& run = parsed.run;
    run.command = info;
    run.answers.header_rows = parsed.header_rows;
    // Paths a command gets from the folder picker or the open-file dialog are
    // full paths on the host; relative ones are taken from here.
    if (run.answers.folder) {
      run.answers.folder =
          std::filesystem::absolute(*run.answers.folder).lexically_normal().string();
    }
    if (run.answers.files) {
      for (std::string& file : *run.answers.files) {
        file = std::filesystem::absolute(file).lexically_normal().string();
      }
    }
    if ((parsed.yes || parsed.all_sheets) && parsed.no) {
      console.err << "tallyweave: 用法错误：--no 不能与 --yes 或 --all-sheets 同用\n";
      return kExitUsage;
    }
    if (parsed.yes || parsed.all_sheets) run.answers.confirm = true;
    if (parsed.no) run.answers.confirm = false;
    if (info->Asks(Asked::kPrintEach)) {
      if (std::optional<std::string> misfit = PrintChoicesOf(parsed)) {
        console.err << "tallyweave: 用法错误：" << *misfit << "\n";
        return kExitUsage;
      }
      run.print.asked = true;
    }
    if (parsed.save_changes) {
      run.answers.save_changes = *parsed.save_changes == "yes"  ? host::kAnswerYes
                                 : *parsed.save_changes == "no" ? host::kAnswerNo
                                                                : host::kAnswerCancel;
    }
    // Whatever a workbook from outside makes the run fail with ends it here,
    // told, rather than as a crash: before saving nothing is on disk, and
    // saving tells what it wrote itself.
    try {
      return RunCommand(run, std::move(files), console);
    } catch (const std::bad_alloc&) {
      console.err << "tallyweave: " << info->command->label
                  << " 失败：内存不足（工作簿可能过大或已损坏）\n未写入任何文件。\n";
    } catch (const std::exception& error) {
      console.err << "tallyweave: " << info->command->label << " 失败：内部错误（" << error.what()
                  << "）\n未写入任何文件。\n";
    } catch (...) {
      console.err << "tallyweave: " << info->command->label
                  << " 失败：内部错误（未知异常）\n未写入任何文件。\n";
    }
    return kExitFailed;
  }
  console.err << "tallyweave: 用法错误：没有命令\n";
  return kExitUsage;
}

}  // namespace tallyweave::cli
