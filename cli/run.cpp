#include "cli/run.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <istream>
#include <new>
#include <ostream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "addin/connect.h"
#include "cli/cli_ui.h"
#include "cli/errors.h"
#include "cli/run_store.h"
#include "host/embedded/address.h"
#include "host/embedded/embedded_host.h"
#include "host/host.h"
#include "spool/system_printer.h"

namespace tallyweave::cli {
namespace {

using embedded::BookData;
using embedded::EmbeddedHost;
using host::HostError;

// How many rows of each sheet hold a value, for the summary's comparison of
// before and after.
struct SheetCount {
  std::string name;
  int rows = 0;
};
using BookCount = std::vector<SheetCount>;

int RowsWithValues(const embedded::SheetData& sheet) {
  int rows = 0;
  for (const embedded::RowData& row : sheet.rows) {
    for (const embedded::CellData& cell : row.cells) {
      if (!cell.value.is_empty()) {
        ++rows;
        break;
      }
    }
  }
  return rows;
}

BookCount CountOf(const BookData& book) {
  BookCount count;
  for (const embedded::SheetData& sheet : book.sheets) {
    count.push_back({sheet.name, RowsWithValues(sheet)});
  }
  return count;
}

// A workbook named on the command line, as the run sees it.
struct Given {
  std::string key;
  host::WorkbookPtr workbook;
  BookData before;
  bool open_after = false;
  std::string name;  // taken before the run: a workbook the command closes has none after
};

// Whether a command changed what a workbook holds. The host marks a workbook
// changed on every write, even one that writes what was there; a rerun that
// finds nothing new writes borders and heights again and must not count as
// a change. Which sheet is active or selected is the window's, not the
// workbook's content.
// `before` takes the window's state of `after`, so that the rest of the
// workbook compares whole.
bool ContentChanged(BookData& before, const BookData& after) {
  before.active_sheet = after.active_sheet;
  before.selected_sheets = after.selected_sheets;
  return !(before == after);
}

// A line on standard error that the yield hook keeps up to date while a
// long command runs; only on a terminal, where it can be rewritten in place.
class Progress {
 public:
  Progress(Console& console, std::string label)
      : console_(console), label_(std::move(label)), start_(Clock::now()), shown_(start_) {}

  void Tick() {
    ++ticks_;
    if (!console_.err_is_terminal || (ticks_ & 0xFF) != 0) return;
    Clock::time_point now = Clock::now();
    if (now - shown_ < std::chrono::milliseconds(100)) return;
    shown_ = now;
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - start_).count();
    console_.err << "\r" << label_ << " 进行中… 第 " << ticks_ << " 步，" << seconds << " 秒"
                 << std::flush;
    visible_ = true;
  }

  void Clear() {
    if (visible_) console_.err << "\r\033[K" << std::flush;
    visible_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  Console& console_;
  std::string label_;
  Clock::time_point start_;
  Clock::time_point shown_;
  unsigned long long ticks_ = 0;
  bool visible_ = false;
};

std::string Quoted(const std::string& text) { return "“" + text + "”"; }

std::string HostErrorText(const HostError& error) { return error.what(); }

// The checks that need no workbook open: a command that works on a workbook
// and was given none, a folder given as a workbook, an output the store
// cannot write.
void CheckArguments(const RunOptions& options, const embedded::Store& files) {
  const addin::Command& command = *options.command->command;
  if (options.command->needs_workbook && options.workbooks.empty()) {
    throw UsageError(std::string(command.label) +
                     " 需要一个工作簿：请在命令后给出要打开的工作簿文件，如 tallyweave " +
                     std::string(command.label) + " 一季度.xlsx");
  }
  for (const std::string& path : options.workbooks) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      throw UsageError(Quoted(path) + "是文件夹，不是工作簿文件");
    }
  }
  if (options.output) {
    if (std::optional<std::string> why = files.WhyNotWritable(*options.output)) {
      throw UsageError("-o " + *why);
    }
  }
}

void Summarise(const BookCount& before, const BookCount& after, const std::string& book,
               std::vector<std::string>& lines) {
  // By name, looked up once a sheet: a book may hold tens of thousands.
  std::unordered_map<std::string_view, const SheetCount*> old_of;
  for (const SheetCount& sheet : before) old_of[sheet.name] = &sheet;
  std::unordered_set<std::string_view> kept;
  for (const SheetCount& sheet : after) {
    kept.insert(sheet.name);
    auto found = old_of.find(sheet.name);
    const SheetCount* old = found == old_of.end() ? nullptr : found->second;
    if (old == nullptr) {
      lines.push_back(book + "：新建工作表" + Quoted(sheet.name) + "，" +
                      std::to_string(sheet.rows) + " 行");
    } else if (sheet.rows > old->rows) {
      lines.push_back(book + "：工作表" + Quoted(sheet.name) + "增加 " +
                      std::to_string(sheet.rows - old->rows) + " 行");
    } else if (sheet.rows < old->rows) {
      lines.push_back(book + "：工作表" + Quoted(sheet.name) + "减少 " +
                      std::to_string(old->rows - sheet.rows) + " 行");
    }
  }
  for (const SheetCount& sheet : before) {
    if (kept.count(sheet.name) == 0)
      lines.push_back(book + "：工作表" + Quoted(sheet.name) + "已删除");
  }
}

// Runs a step of the set-up; a host error it fails with is told after the
// file or flag it came from, which the host's own text may not name.
template <typename Step>
auto Told(const std::string& what, Step step) {
  try {
    return step();
  } catch (const HostError& error) {
    throw HostError(error.kind(), what + "：" + error.what(), error.hresult());
  }
}

// The sheets of a printed job, for the summary: 一月、三月.
std::string SheetList(const std::vector<std::string>& sheets) {
  std::string list;
  for (const std::string& sheet : sheets) list += (list.empty() ? "" : "、") + sheet;
  return list;
}

// One line for each job the printer did.
void SummarisePrints(const spool::SystemPrinter& printer, std::vector<std::string>& lines) {
  for (const spool::Printed& job : printer.printed()) {
    std::string what =
        job.workbook + "（" + SheetList(job.sheets) + "，" + std::to_string(job.pages) + " 页";
    if (job.preview) {
      lines.push_back("预览 " + what + "）：" + job.files.front().string() + " 及 " +
                      std::to_string(job.files.size() - 1) + " 张页面图片");
      continue;
    }
    what += "，" + std::to_string(job.copies) + " 份" +
            (job.copies > 1 ? (job.collate ? "，逐份" : "，不逐份") : "") + "）";
    if (!job.files.empty()) {
      lines.push_back("已打印 " + what + "：" + job.files.front().string());
    } else {
      lines.push_back("已打印 " + what + (job.request.empty() ? "" : "：" + job.request));
    }
  }
  if (printer.printed().empty()) lines.push_back("没有打印任何工作簿");
  if (printer.preview_folder())
    lines.push_back("预览文件夹：" + printer.preview_folder()->string());
}

// The printing of a run of 批量打印, set up before anything is opened: the
// dialog worked as the flags say, the printer its pages go to. Fails with a
// UsageError for a --pdf that is no folder; none when the programs it
// needs are missing, which `missing` then names.
struct PrintSetup {
  std::shared_ptr<spool::SystemPrinter> printer;
  std::unique_ptr<PrintForms> forms;
};

PrintSetup SetUpPrinting(const PrintRun& print, std::vector<std::string>& missing) {
  PrintSetup setup;
  spool::PrintingOptions printing;
  if (print.pdf_folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(*print.pdf_folder, error)) {
      throw UsageError("--pdf " + *print.pdf_folder + " 不是已有的文件夹");
    }
    printing.pdf_folder = std::filesystem::absolute(*print.pdf_folder).lexically_normal();
    printing.preview_folder = printing.pdf_folder;
  }
  printing.queue = print.queue;
  setup.printer = std::make_shared<spool::SystemPrinter>(std::move(printing));
  missing = setup.printer->Missing(print.choices.preview);
  setup.forms = std::make_unique<PrintForms>(print.choices);
  return setup;
}

}  // namespace

HostSetup SetUpHost(const RunOptions& options, EmbeddedHost& host, RunStore& store) {
  HostSetup setup;
  host.SetVersion(options.host_version);
  if (options.output && options.in_place) throw UsageError("-o 与 --in-place 不能同用");
  std::shared_ptr<host::Application> app = host.application();
  for (const std::string& path : options.workbooks) {
    std::string full = std::filesystem::absolute(path).lexically_normal().string();
    for (const std::string& earlier : setup.paths) {
      if (SameFile(earlier, full)) throw UsageError("工作簿给了两次：" + path);
    }
    if (options.output && SameFile(*options.output, full)) {
      throw UsageError("-o " + *options.output + " 是要打开的工作簿；覆盖原文件请用 --in-place");
    }
    if (options.in_place) store.Allow(full);
    host::WorkbookPtr workbook =
        Told("无法打开工作簿" + Quoted(path), [&] { return app->Workbooks()->Open(full); });
    setup.paths.push_back(full);
    setup.workbooks.push_back(workbook);
  }
  if (options.active) {
    std::string key =
        ResolvedPath(std::filesystem::absolute(*options.active).lexically_normal().string());
    std::string name = std::filesystem::path(*options.active).filename().string();
    size_t found = setup.paths.size();
    for (size_t i = 0; i < setup.paths.size(); ++i) {
      bool same_file = ResolvedPath(setup.paths[i]) == key;
      if (same_file || (found == setup.paths.size() && setup.workbooks[i]->Name() == name)) {
        found = i;
      }
    }
    if (found == setup.paths.size()) {
      throw UsageError("--active " + *options.active + " 不是要打开的工作簿之一");
    }
    setup.active = found;
  }
  const std::vector<std::string>& selected = options.print.selected_sheets;
  if (!selected.empty() && !options.sheets.empty()) {
    throw UsageError("--selected-sheets 不能与 --sheets 同用");
  }
  bool needs_workbook = !options.sheets.empty() || options.sheet || options.select;
  if (setup.workbooks.empty()) {
    if (needs_workbook || options.output) {
      throw UsageError("--sheet、--sheets、--select 和 -o 需要一个工作簿");
    }
    if (!selected.empty()) {
      // 选定工作表 prints the sheets named like those selected in the active
      // window: with no workbook of the user's, a new one holds them.
      host::WorkbookPtr scratch =
          Told("--selected-sheets", [&] { return host.NewWorkbook(selected); });
      std::vector<host::SheetKey> keys(selected.begin(), selected.end());
      Told("--selected-sheets", [&] { scratch->SheetGroup(keys)->Select(); });
    }
    return setup;
  }
  host::WorkbookPtr workbook = setup.workbooks[setup.active];
  workbook->Activate();
  if (!options.sheets.empty() || !selected.empty()) {
    const std::vector<std::string>& names = selected.empty() ? options.sheets : selected;
    std::vector<host::SheetKey> keys(names.begin(), names.end());
    Told(selected.empty() ? "--sheets" : "--selected-sheets",
         [&] { workbook->SheetGroup(keys)->Select(); });
  }
  if (options.sheet) {
    Told("--sheet " + *options.sheet,
         [&] { workbook->Sheets()->Item(*options.sheet)->Activate(); });
  }
  if (options.select) {
    std::optional<embedded::Reference> reference = embedded::ParseReference(*options.select);
    if (!reference) {
      throw UsageError("--select " + *options.select + " 不是区域（例如 Sheet1!B2:D9）");
    }
    if (!reference->book.empty() && reference->book != workbook->Name()) {
      throw UsageError("--select " + *options.select + " 不在活动工作簿 " + workbook->Name() +
                       " 中");
    }
    if (!reference->sheet.empty()) {
      if (options.sheet && *options.sheet != reference->sheet) {
        throw UsageError("--select " + *options.select + " 不在 --sheet " + *options.sheet + " 上");
      }
      Told("--select " + *options.select,
           [&] { workbook->Sheets()->Item(reference->sheet)->Activate(); });
    }
    Told("--select " + *options.select, [&] {
      app->ActiveSheet()->RangeAt(embedded::AbsoluteAddress(reference->area))->Select();
    });
  }
  return setup;
}

int RunCommand(const RunOptions& options, std::shared_ptr<embedded::Store> files,
               Console& console) {
  const addin::Command& command = *options.command->command;
  const std::string label(command.label);
  auto store = std::make_shared<RunStore>(std::move(files));
  // The .xls reader cannot tell a truth value or an error value from a
  // number: it hands out TRUE and every error value as 1, FALSE as 0.
  store->OnValuesOnly([&console](const std::string& path) {
    console.err << "tallyweave: 注意：" << path
                << " 是 .xls 文件，只读取其中的数值，格式、公式和隐藏状态不会保留；"
                   "其中的真假值和错误值读作数（TRUE 和错误值为 1，FALSE 为 0）。\n";
  });
  embedded::EmbeddedOptions host_options;
  host_options.store = store;
  host_options.ui = std::make_shared<CliUi>(options.command->asks, options.answers, console.in,
                                            console.err, console.in_is_terminal);
  host_options.version = options.host_version;
  host_options.path_separator = '/';
  host_options.read_ahead.enabled = options.read_ahead;
  std::optional<PrintSetup> printing;
  if (options.print.asked) {
    std::vector<std::string> missing;
    try {
      printing = SetUpPrinting(options.print, missing);
    } catch (const UsageError& error) {
      console.err << "tallyweave: " << error.what() << "\n";
      return kExitUsage;
    }
    if (!missing.empty()) {
      for (const std::string& text : missing) console.err << "tallyweave: " << text << "\n";
      console.err << label << "：未打开、未打印任何工作簿。\n";
      return kExitFailed;
    }
    host_options.forms = printing->forms->forms();
    host_options.printer = printing->printer;
  }
  EmbeddedHost host(std::move(host_options));
  std::shared_ptr<host::Application> app = host.application();

  std::vector<Given> given;
  size_t active = 0;
  try {
    CheckArguments(options, *store);
    HostSetup setup = SetUpHost(options, host, *store);
    for (size_t i = 0; i < setup.workbooks.size(); ++i) {
      const host::WorkbookPtr& workbook = setup.workbooks[i];
      if (options.in_place) {
        if (std::optional<std::string> why = store->WhyNotWritable(setup.paths[i])) {
          throw UsageError("--in-place：" + *why + "；可用 -o 另存");
        }
      }
      given.push_back(
          {ResolvedPath(setup.paths[i]), workbook, host.data(*workbook), false, workbook->Name()});
    }
    active = setup.active;
  } catch (const UsageError& error) {
    console.err << "tallyweave: " << error.what() << "\n";
    return kExitUsage;
  } catch (const HostError& error) {
    console.err << "tallyweave: " << HostErrorText(error) << "\n";
    return kExitUsage;
  }

  Progress progress(console, label);
  host.SetYieldHook([&progress] { progress.Tick(); });
  try {
    // Through the add-in's shell, as a button press goes, so that its rules
    // for running a command hold here too.
    addin::Connect connect(host.platform());
    if (const addin::CallResult connected = connect.OnConnection(app); !connected.ok()) {
      throw connected.error();
    }
    const addin::CallResult ran = connect.RunCommand(command.number);
    host.EndReadAhead();
    if (!ran.ok()) throw ran.error();
  } catch (const UsageError& error) {
    progress.Clear();
    console.err << "tallyweave: " << label << "：" << error.what() << "\n未写入任何文件。\n";
    return kExitUsage;
  } catch (const Cancelled& prompt) {
    progress.Clear();
    // What went to the printer before the cancel stays printed.
    if (printing && !printing->printer->printed().empty()) {
      std::vector<std::string> printed;
      SummarisePrints(*printing->printer, printed);
      console.out << label << "：已取消\n";
      for (const std::string& line : printed) console.out << "  " << line << "\n";
    }
    console.err << "tallyweave: " << label << " 已取消（" << prompt.what()
                << "），未写入任何文件。\n";
    return kExitCancelled;
  } catch (const HostError& error) {
    progress.Clear();
    console.err << "tallyweave: " << label << " 失败：" << HostErrorText(error)
                << "\n未写入任何文件。\n";
    return kExitFailed;
  }
  progress.Clear();
  if (printing && printing->forms->refused()) {
    const std::string& box = *printing->forms->refused();
    const std::string flag = FlagOfBox(box);
    std::string value = flag == "--copies" ? options.print.choices.copies.value_or("") : "";
    console.err << "tallyweave: " << label << "：" << flag << (value.empty() ? "" : " " + value)
                << " 不被接受（对话框回到了“" << box << "”）"
                << (flag == "--copies" ? "：份数须是 1 或更大的整数" : "")
                << "。\n未打印任何工作簿。\n";
    return kExitUsage;
  }

  // What stays open decides what is saved: the workbooks named on the command
  // line by -o and --in-place, the workbooks the command created where it
  // created them, nothing else.
  std::vector<std::string> lines;
  std::vector<std::string> notes;
  bool any_changed = false;
  auto write = [&](const BookData& data, const std::string& path) {
    if (store->DropsMacros(data, path)) {
      notes.push_back(
          path +
          " 是 .xlsx 文件，不能保存宏：工作簿中的宏（VBA 工程）未写入；要保留宏，请保存为 .xlsm");
    }
    // The workbook stays open and unchanged until the files are written.
    store->WriteAsItStands(data, path);
  };
  host::WorkbooksPtr books = app->Workbooks();
  int count = books->Count();
  for (int i = 1; i <= count; ++i) {
    host::WorkbookPtr workbook = books->Item(i);
    std::string full = workbook->FullName();
    std::string name = workbook->Name();
    bool changed = host.changed(*workbook);
    const BookData& data = host.data(*workbook);
    Given* named = nullptr;
    if (full != name) {
      std::string key = ResolvedPath(full);
      for (Given& candidate : given) {
        if (candidate.key == key) named = &candidate;
      }
    }
    if (named != nullptr) {
      named->open_after = true;
      changed = changed && ContentChanged(named->before, data);
      Summarise(CountOf(named->before), CountOf(data), name, lines);
      if (!changed) continue;
      any_changed = true;
      if (options.output && named == &given[active]) {
        write(data, *options.output);
      } else if (options.in_place) {
        write(data, full);
      } else {
        notes.push_back(name + " 已更改但未保存：用 -o 路径 另存，或用 --in-place 覆盖原文件");
      }
    } else if (full != name && store->Created(full)) {
      lines.push_back("新建工作簿 " + name);
      any_changed = true;
      if (changed) write(data, full);
    } else if (changed) {
      any_changed = true;
      notes.push_back(name + " 已更改但未写入：它不是本次运行创建的文件");
    }
  }
  for (const Given& named : given) {
    if (!named.open_after) lines.push_back(named.name + " 已被命令关闭");
  }
  if (options.output && !given.empty() && !given[active].open_after) {
    notes.push_back("-o " + *options.output + " 未使用：活动工作簿已被命令关闭");
  }

  std::vector<std::string> written;
  try {
    store->Flush(written);
  } catch (const HostError& error) {
    console.err << "tallyweave: 保存失败：" << HostErrorText(error) << "\n";
    for (const std::string& path : written) console.err << "已写入 " << path << "\n";
    return kExitFailed;
  } catch (const std::bad_alloc&) {
    console.err << "tallyweave: 保存失败：内存不足\n";
    for (const std::string& path : written) console.err << "已写入 " << path << "\n";
    return kExitFailed;
  } catch (const std::exception& error) {
    console.err << "tallyweave: 保存失败：内部错误（" << error.what() << "）\n";
    for (const std::string& path : written) console.err << "已写入 " << path << "\n";
    return kExitFailed;
  }

  if (printing) SummarisePrints(*printing->printer, lines);
  console.out << label << "：完成\n";
  for (const std::string& line : lines) console.out << "  " << line << "\n";
  for (const std::string& path : written) console.out << "  已写入 " << path << "\n";
  if (!any_changed && written.empty() && !printing) console.out << "  没有更改，未写入文件\n";
  for (const std::string& note : notes) console.err << "tallyweave: 注意：" << note << "\n";
  // A job that failed was passed over by the run, which goes on with the
  // next workbook; the run as a whole did not do what was asked.
  if (printing && !printing->printer->failures().empty()) {
    for (const std::string& failure : printing->printer->failures()) {
      console.err << "tallyweave: " << failure << "\n";
    }
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace tallyweave::cli
