/*
 * Answers the application-wide and platform-wide calls of the host seam from the one shared Core.
 * ApplicationImpl and PlatformImpl keep no state but their Core pointer: a method counts its call
 * first, then looks up what is active at that moment and wraps it in a light handle. Dialogs turn
 * a request into a Prompt, pass it to Core::Ask and accept only the kinds of answer that fit the
 * dialog, with a cancel kept apart from a failure. Folder searches take one of three paths,
 * depending on the store and on whether reading ahead is on.
 */
#include <algorithm>

#include "host/embedded/address.h"
#include "host/embedded/engine.h"
#include "host/embedded/folder_search.h"
#include "host/embedded/sheet_rules.h"

namespace tallyweave::embedded::engine {

using host::ErrorKind;
using host::HostError;

namespace {

// Fails with kNoObject through ActiveBook when no workbook is open. The reference names the sheet
// that is active now, so a handle built from it stays on that sheet when another is activated
// later.
SheetRef ActiveSheetRef(Core& core) {
  std::shared_ptr<Book> book = core.ActiveBook();
  return RefTo(book, book->data.active_sheet);
}

// The active sheet when it is a worksheet: what ActiveCell and Selection
// stand on. A chart sheet has neither.
SheetRef::Found ActiveWorksheet(Core& core) {
  // Found carries a shared pointer to the book, so its sheet and slot references outlive this
  // local SheetRef. They are good only until sheets are added to or removed from the book, so use
  // them at once.
  SheetRef sheet = ActiveSheetRef(core);
  auto found = sheet.Find();
  if (found.sheet.kind != SheetKind::kWorksheet) {
    throw HostError(ErrorKind::kNoObject, "活动工作表是图表工作表，没有单元格");
  }
  return found;
}

// INDEX takes the whole part of its numbers; a negative one is #VALUE!, one
// beyond the array #REF!.
int IndexArgument(double number, int limit) {
  // Written as a negated comparison so that NaN is refused as well. A fraction below zero such as
  // -0.5 fails too, although its whole part would be 0.
  if (!(number >= 0)) throw HostError(ErrorKind::kInvalidArgument, "INDEX：序号小于 0（#VALUE!）");
  // The limit is tested before the cast, which keeps the number within int. With a limit of 3, 3.9
  // passes and becomes 3, while 4 is refused. Zero passes and means the whole row or column to the
  // caller.
  if (number >= static_cast<double>(limit) + 1) {
    throw HostError(ErrorKind::kInvalidArgument, "INDEX：超出数组（#REF!）");
  }
  return static_cast<int>(number);
}

class ApplicationImpl final : public host::Application {
 public:
  explicit ApplicationImpl(CorePtr core) : core_(std::move(core)) {}

  host::WorkbookPtr ActiveWorkbook() override {
    core_->Count("Application.ActiveWorkbook");
    return MakeWorkbook(core_, core_->ActiveBook());
  }

  host::SheetPtr ActiveSheet() override {
    core_->Count("Application.ActiveSheet");
    return MakeSheet(core_, ActiveSheetRef(*core_));
  }

  host::RangePtr ActiveCell() override {
    core_->Count("Application.ActiveCell");
    auto found = ActiveWorksheet(*core_);
    const Area& selection = found.slot.selection;
    // The active cell is taken as the top left cell of the selection: with B2:D5 selected it is
    // B2.
    return MakeRange(
        core_, RefTo(found.book, found.index),
        {selection.first_row, selection.first_column, selection.first_row, selection.first_column});
  }

  host::WindowPtr ActiveWindow() override {
    core_->Count("Application.ActiveWindow");
    return MakeWindow(core_, core_->ActiveBook());
  }

  host::RangePtr Selection() override {
    core_->Count("Application.Selection");
    auto found = ActiveWorksheet(*core_);
    return MakeRange(core_, RefTo(found.book, found.index), found.slot.selection);
  }

  host::RangePtr Cells(int row, int column) override {
    core_->Count("Application.Cells");
    // On a chart sheet this fails with kUnsupported, from At, whereas ActiveCell and Selection
    // fail there with kNoObject.
    return At(ActiveSheetRef(*core_), {row, column, row, column});
  }

  host::RangePtr Row(int row) override {
    core_->Count("Application.Row");
    return At(ActiveSheetRef(*core_), WholeRows(row, row));
  }

  host::RangePtr AllCells() override {
    core_->Count("Application.AllCells");
    return At(ActiveSheetRef(*core_), {1, 1, kMaxRows, kMaxColumns});
  }

  host::SheetsPtr Worksheets() override {
    core_->Count("Application.Worksheets");
    return std::make_shared<SheetsImpl>(core_, core_->ActiveBook(), SheetsImpl::Kind::kWorksheets,
                                        std::vector<std::uint64_t>{});
  }

  host::WorkbooksPtr Workbooks() override {
    core_->Count("Application.Workbooks");
    return MakeWorkbooks(core_);
  }

  std::string Version() override {
    core_->Count("Application.Version");
    return core_->options.version;
  }

  void SetScreenUpdating(bool on) override {
    core_->Count("Application.SetScreenUpdating");
    // Only the flag is kept; nothing is redrawn or held back here.
    core_->screen_updating = on;
  }

  void SetVisible(bool visible) override {
    core_->Count("Application.SetVisible");
    core_->visible = visible;
  }

  host::RangePtr Intersect(host::Range& a, host::Range& b) override {
    core_->Count("Application.Intersect");
    auto* x = dynamic_cast<RangeImpl*>(&a);
    auto* y = dynamic_cast<RangeImpl*>(&b);
    if (x == nullptr || y == nullptr) throw HostError(ErrorKind::kInvalidArgument, "不是区域");
    // Both lookups are made only for their failure: a range of a closed workbook must give
    // kNoObject here, not pass for a range on another sheet and return null.
    x->sheet().Find();
    y->sheet().Find();
    if (!x->sheet().SameSheet(y->sheet())) return nullptr;
    // A1:C3 and B2:D4 give B2:C3. Ranges without a common cell give null, which is not an error,
    // so callers must test the result.
    std::optional<Area> common = Overlap(x->area(), y->area());
    if (!common) return nullptr;
    return MakeRange(core_, x->sheet(), *common);
  }

  bool IsNumber(const host::Value& value) override {
    core_->Count("Application.IsNumber");
    return host::IsNumber(value);
  }

  host::Grid Transpose(const host::Grid& grid) override {
    core_->Count("Application.Transpose");
    // Grids count from 1 and the sizes swap: 2 rows by 3 columns become 3 by 2, and the value at
    // (1, 3) goes to (3, 1).
    host::Grid out(grid.columns(), grid.rows());
    for (int r = 1; r <= grid.rows(); ++r) {
      for (int c = 1; c <= grid.columns(); ++c) out(c, r) = grid(r, c);
    }
    return out;
  }

  host::Grid Index(const host::Grid& grid, double row, double column) override {
    core_->Count("Application.Index");
    int r = IndexArgument(row, grid.rows());
    int c = IndexArgument(column, grid.columns());
    // A 0 widens its direction to the full extent. In a grid of 3 rows and 4 columns, row 0 with
    // column 2 gives a grid of 3 by 1, row 2 with column 3 a grid of 1 by 1, and 0 with 0 a copy
    // of the whole.
    int first_row = r == 0 ? 1 : r, last_row = r == 0 ? grid.rows() : r;
    int first_column = c == 0 ? 1 : c, last_column = c == 0 ? grid.columns() : c;
    host::Grid out(last_row - first_row + 1, last_column - first_column + 1);
    for (int i = first_row; i <= last_row; ++i) {
      for (int j = first_column; j <= last_column; ++j) {
        out(i - first_row + 1, j - first_column + 1) = grid(i, j);
      }
    }
    return out;
  }

  host::InputAnswer InputBox(const host::InputBoxRequest& request) override {
    core_->Count("Application.InputBox");
    // Checked before anything is asked. Take relies on it: once no type and type 1 are dealt with,
    // it treats what is left as type 8.
    if (request.type && *request.type != 1 && *request.type != 8) {
      throw HostError(ErrorKind::kInvalidArgument,
                      "输入框的类型只能是 1、8 或不给，而不是 " + std::to_string(*request.type));
    }
    Prompt prompt;
    prompt.kind = PromptKind::kInputBox;
    prompt.text = request.prompt;
    prompt.title = request.title;
    prompt.default_value = request.default_value;
    prompt.input_type = request.type;
    // The box stays open, asking again, until it gets what its type takes.
    for (;;) {
      Answer answer = core_->Ask(prompt);
      // A cancel comes back as the boolean false, which a caller must tell apart from a number, a
      // text or a range.
      if (std::holds_alternative<Answer::Cancel>(answer.value)) return false;
      // No value here means the type refused the answer, and the same prompt is asked again. An
      // exception from Ask or Take leaves the loop instead.
      if (std::optional<host::InputAnswer> taken = Take(request.type, answer)) return *taken;
    }
  }

  std::optional<std::vector<std::string>> GetOpenFilename(
      const host::OpenFileRequest& request) override {
    core_->Count("Application.GetOpenFilename");
    Prompt prompt;
    prompt.kind = PromptKind::kOpenFile;
    prompt.text = request.filter;
    prompt.title = request.title;
    prompt.multi_select = request.multi_select;
    Answer answer = core_->Ask(prompt);
    if (std::holds_alternative<Answer::Cancel>(answer.value)) return std::nullopt;
    // The answer has to be a list even when multi_select is off; a single path given as plain text
    // ends in the error below.
    if (auto* files = std::get_if<std::vector<std::string>>(&answer.value)) return *files;
    throw HostError(ErrorKind::kHost, "打开文件对话框只接受文件列表");
  }

  std::optional<std::string> PickFolder() override {
    core_->Count("Application.PickFolder");
    Prompt prompt;
    prompt.kind = PromptKind::kFolderPicker;
    Answer answer = core_->Ask(prompt);
    if (std::holds_alternative<Answer::Cancel>(answer.value)) return std::nullopt;
    if (auto* folder = std::get_if<std::string>(&answer.value)) return *folder;
    throw HostError(ErrorKind::kHost, "选择文件夹只接受文件夹作为回答");
  }

 private:
  host::RangePtr At(const SheetRef& sheet, const Area& area) {
    // Called for its checks alone: a closed workbook or a chart sheet must fail before the bounds
    // are looked at.
    sheet.Worksheet();
    if (!InSheet(area)) throw HostError(ErrorKind::kInvalidArgument, "超出工作表的边界");
    return MakeRange(core_, sheet, area);
  }

  // What the input box gives for an answer, or none when its type refuses it.
  std::optional<host::InputAnswer> Take(std::optional<int> type, const Answer& answer) {
    // At most one of the three pointers is set. An answer of another kind, such as a button or a
    // file list, throws rather than returning none, since none would make InputBox ask again.
    const double* number = std::get_if<double>(&answer.value);
    const std::string* text = std::get_if<std::string>(&answer.value);
    const auto* address = std::get_if<Answer::RangeAddress>(&answer.value);
    if (!number && !text && !address) {
      throw HostError(ErrorKind::kHost, "输入框只接受数、文本或区域");
    }
    // Without a type the result is text whatever was answered. A picked range gives its address as
    // written, without a check that it can be resolved.
    if (!type) {
      if (number) return host::NumberText(*number);
      return text ? *text : address->address;
    }
    if (*type == 1) {
      if (number) return *number;
      if (text) {
        // Typed text counts when it reads as a number; otherwise the box asks again.
        if (std::optional<double> read = host::NumberFromText(*text)) return *read;
        return std::nullopt;
      }
      // A cell picked in the box counts with its value, when that is a number.
      host::RangePtr picked = Resolve(address->address);
      // The cast gives null both when Resolve found nothing and when the range is not a RangeImpl,
      // which holds just one area.
      auto* cell = dynamic_cast<RangeImpl*>(picked.get());
      if (cell == nullptr) return std::nullopt;
      const Area& area = cell->area();
      if (area.first_row != area.last_row || area.first_column != area.last_column) {
        return std::nullopt;
      }
      // Read straight from the model, so the pick does not add a Range.Value to the call counts.
      const host::Value& value =
          ValueAt(cell->sheet().Find().sheet, area.first_row, area.first_column);
      if (value.is_number()) return value.number();
      // A date cell counts with its serial number. A cell holding text is refused even if the text
      // looks like a number, unlike the same text typed into the box.
      if (value.is_date()) return value.date().serial;
      return std::nullopt;
    }
    // Type 8 wants a reference, so a bare number is refused, while typed text is resolved just as
    // a picked address is.
    if (number) return std::nullopt;
    host::RangePtr range = Resolve(text ? *text : address->address);
    if (!range) return std::nullopt;
    return range;
  }

  host::RangePtr Resolve(const std::string& text) {
    try {
      // A HostError from a reference that cannot be resolved becomes null here, so that the input
      // box asks again instead of failing the command.
      return ResolveReference(core_, text);
    } catch (const HostError&) {
      return nullptr;
    }
  }

  CorePtr core_;
};

// The folder search over the files of a memory store, so that what Dir finds
// is what Workbooks.Open can open; the name rule is the platform's.
std::unique_ptr<host::FileSearch> SearchStore(const MemoryStore& store,
                                              const std::string& pattern) {
  size_t cut = NameStart(pattern);
  std::string folder = CaseFoldedPath(FolderOf(pattern));
  std::string wildcard = pattern.substr(cut);
  std::vector<std::string> names;
  for (const auto& [path, book] : store.files()) {
    std::string name = path.substr(NameStart(path));
    if (name.empty() || name.front() == '.') continue;
    // The whole folder must match, so "/data/old/a.xls" is not found by a search in "/data".
    if (CaseFoldedPath(FolderOf(path)) != folder) continue;
    if (MatchesFileName(wildcard, name)) names.push_back(name);
  }
  // The matches are gathered before the first Next, so a file saved to the store during the search
  // does not turn up in it.
  return ListedNames(std::move(names));
}

// A folder search whose files are read ahead from its first name on.
class ReadingAheadSearch final : public host::FileSearch {
 public:
  ReadingAheadSearch(CorePtr core, std::vector<std::string> names, std::uint64_t plan)
      : core_(std::move(core)), names_(ListedNames(std::move(names))), plan_(plan) {}

  std::string Next() override {
    std::string name = names_->Next();
    // Reading starts with the first name actually handed out, and once only; a search that finds
    // nothing or is never asked starts no reading. The pointer is looked up in Core at each call,
    // so the search still yields its names if reading ahead is gone by then.
    if (!name.empty() && !started_ && core_->read_ahead) {
      started_ = true;
      core_->read_ahead->Start(plan_);
    }
    return name;
  }

 private:
  CorePtr core_;
  std::unique_ptr<host::FileSearch> names_;
  std::uint64_t plan_;
  bool started_ = false;
};

// Needs core->read_ahead to be set, which FindFiles checks before it calls this.
std::unique_ptr<host::FileSearch> SearchReadingAhead(const CorePtr& core,
                                                     const std::string& pattern) {
  const char separator = core->options.path_separator;
  std::vector<std::string> names = FolderNames(pattern, separator);
  size_t cut = pattern.rfind(separator);
  // The final separator stays on the folder, so that "/data/" and "a.xls" join into a full path. A
  // pattern without a separator leaves the folder empty and the bare name as the path.
  std::string folder = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
  // The command opens a file as its folder and name; a workbook open already
  // is not read from its file again.
  std::vector<std::string> plan;
  for (const std::string& name : names) {
    std::string path = folder + name;
    std::string key = CaseFoldedPath(path);
    bool open = std::any_of(core->books.begin(), core->books.end(), [&](const auto& book) {
      return CaseFoldedPath(book->full_name) == key;
    });
    // Workbooks already open are left out of the plan only; the search still lists their names.
    if (!open) plan.push_back(std::move(path));
  }
  std::uint64_t id = core->read_ahead->Plan(std::move(plan));
  return std::make_unique<ReadingAheadSearch>(core, std::move(names), id);
}

class PlatformImpl final : public host::Platform {
 public:
  explicit PlatformImpl(CorePtr core) : core_(std::move(core)) {}

  int MessageBox(const std::string& text, const std::string& title, int style) override {
    core_->Count("Platform.MessageBox");
    Prompt prompt;
    prompt.kind = PromptKind::kMessageBox;
    prompt.text = text;
    prompt.title = title;
    prompt.style = style;
    Answer answer = core_->Ask(prompt);
    if (std::holds_alternative<Answer::Cancel>(answer.value)) return host::kAnswerCancel;
    if (const int* button = std::get_if<int>(&answer.value)) return *button;
    throw HostError(ErrorKind::kHost, "消息框只接受按钮作为回答");
  }

  std::unique_ptr<host::FileSearch> FindFiles(const std::string& pattern) override {
    core_->Count("Platform.FindFiles");
    // The memory store comes first because its files are not on the disk that the other two
    // searches look at.
    if (auto* memory = dynamic_cast<const MemoryStore*>(core_->options.store.get())) {
      return SearchStore(*memory, pattern);
    }
    if (core_->read_ahead) return SearchReadingAhead(core_, pattern);
    return SearchFolder(pattern, core_->options.path_separator);
  }

  void Yield() override {
    core_->Count("Platform.Yield");
    if (core_->yield_hook) core_->yield_hook();
  }

  // Silent: the count is what a test looks at.
  void Beep() override { core_->Count("Platform.Beep"); }

  char PathSeparator() override {
    core_->Count("Platform.PathSeparator");
    return core_->options.path_separator;
  }

  host::Forms& Forms() override {
    core_->Count("Platform.Forms");
    if (!core_->options.forms) throw HostError(ErrorKind::kNotAvailable, "此宿主没有用户窗体");
    // The reference does not share ownership: it is good only while the options, or someone else,
    // hold these forms.
    return *core_->options.forms;
  }

 private:
  CorePtr core_;
};

}  // namespace

// Each object made here shares the Core and keeps it alive, so two applications of one Core show
// the same state.
std::shared_ptr<host::Application> MakeApplication(const CorePtr& core) {
  return std::make_shared<ApplicationImpl>(core);
}

std::unique_ptr<host::Platform> MakePlatform(const CorePtr& core) {
  return std::make_unique<PlatformImpl>(core);
}

}  // namespace tallyweave::embedded::engine
