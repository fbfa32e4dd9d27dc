/*
 * Opens, lists, saves, closes and prints workbooks, and builds the sheet collections and window
 * handles that start from one. Core holds the list of open workbooks, while workbook and window
 * handles have only weak pointers that they lock during a call. A handle therefore does not keep a
 * closed workbook alive, and using it afterwards throws kNoObject. Sheet groups are passed on as
 * slot ids rather than positions.
 */
#include "host/embedded/engine.h"
#include "host/sheet_names.h"

namespace tallyweave::embedded::engine {

using host::ErrorKind;
using host::HostError;

namespace {

class WorkbooksImpl final : public host::Workbooks {
 public:
  explicit WorkbooksImpl(CorePtr core) : core_(std::move(core)) {}

  int Count() override {
    core_->Count("Workbooks.Count");
    return static_cast<int>(core_->books.size());
  }

  host::WorkbookPtr Item(int position) override {
    core_->Count("Workbooks.Item");
    // Positions start at 1 and follow the order of core_->books, so position 1 is element 0.
    if (position < 1 || position > static_cast<int>(core_->books.size())) {
      throw HostError(ErrorKind::kNotFound, "没有第 " + std::to_string(position) + " 个工作簿");
    }
    return MakeWorkbook(core_, core_->books[position - 1]);
  }

  host::WorkbookPtr Open(const std::string& path) override {
    core_->Count("Workbooks.Open");
    return MakeWorkbook(core_, core_->Open(path));
  }
  // The engine has no external references to update: the argument is only
  // counted, so that a test sees which opens passed it.
  host::WorkbookPtr Open(const std::string& path, int update_links) override {
    core_->Count("Workbooks.Open");
    // An open that passes 0 adds to both counters; other values show up only as a plain open.
    if (update_links == 0) core_->Count("Workbooks.Open UpdateLinks=0");
    return MakeWorkbook(core_, core_->Open(path));
  }

 private:
  CorePtr core_;
};

class WindowImpl final : public host::Window {
 public:
  WindowImpl(CorePtr core, std::weak_ptr<Book> book)
      : core_(std::move(core)), book_(std::move(book)) {}

  // A snapshot of the selection: ids are stored, so the group follows its sheets when tabs shift,
  // but a later change of selection does not alter it.
  host::SheetsPtr SelectedSheets() override {
    core_->Count("Window.SelectedSheets");
    std::shared_ptr<Book> book = book_.lock();
    if (!book) throw HostError(ErrorKind::kNoObject, "窗口的工作簿已关闭");
    std::vector<std::uint64_t> ids;
    for (int index : book->SelectedIndexes()) ids.push_back(book->slots[index].id);
    return std::make_shared<SheetsImpl>(core_, book, SheetsImpl::Kind::kGroup, std::move(ids));
  }

 private:
  CorePtr core_;
  std::weak_ptr<Book> book_;
};

std::string SavePrompt(const std::string& name) { return "是否保存对“" + name + "”的更改？"; }

}  // namespace

host::WorkbookPtr MakeWorkbook(const CorePtr& core, const std::shared_ptr<Book>& book) {
  return std::make_shared<WorkbookImpl>(core, book);
}

host::WorkbooksPtr MakeWorkbooks(const CorePtr& core) {
  return std::make_shared<WorkbooksImpl>(core);
}

host::WindowPtr MakeWindow(const CorePtr& core, const std::shared_ptr<Book>& book) {
  return std::make_shared<WindowImpl>(core, book);
}

// The caller's shared pointer keeps the workbook alive for the rest of its call, which matters in
// Close, where Core gives the workbook up.
std::shared_ptr<Book> WorkbookImpl::Lock() const {
  std::shared_ptr<Book> book = book_.lock();
  if (!book) throw HostError(ErrorKind::kNoObject, "工作簿已关闭");
  return book;
}

std::string WorkbookImpl::Name() {
  core_->Count("Workbook.Name");
  return Lock()->name;
}

std::string WorkbookImpl::FullName() {
  core_->Count("Workbook.FullName");
  return Lock()->full_name;
}

std::string WorkbookImpl::Path() {
  core_->Count("Workbook.Path");
  return Lock()->path;
}

void WorkbookImpl::Activate() {
  core_->Count("Workbook.Activate");
  core_->Activate(*Lock());
}

// The workbook keeps its own name, path and changed flag, so edits still count as unsaved after a
// copy is written.
void WorkbookImpl::SaveCopyAs(const std::string& path) {
  core_->Count("Workbook.SaveCopyAs");
  auto book = Lock();
  core_->options.store->Save(book->data, path);
}

// An explicit true or false skips the prompt, and true saves even an unchanged workbook. With no
// value, an unchanged workbook closes without saving and a changed one asks first. Every refusal
// is thrown before Core closes the workbook, so it stays open.
void WorkbookImpl::Close(std::optional<bool> save_changes) {
  core_->Count("Workbook.Close");
  auto book = Lock();
  bool save = save_changes.value_or(false);
  if (!save_changes && book->changed) {
    Prompt prompt;
    prompt.kind = PromptKind::kMessageBox;
    prompt.text = SavePrompt(book->name);
    prompt.title = "保存";
    prompt.style = host::kYesNoCancel;
    Answer answer = core_->Ask(prompt);
    // Starting from Cancel lets an answer of type Answer::Cancel, which carries no button, take
    // the same path as a pressed Cancel button.
    int button = host::kAnswerCancel;
    if (const int* pressed = std::get_if<int>(&answer.value)) {
      button = *pressed;
    } else if (!std::holds_alternative<Answer::Cancel>(answer.value)) {
      throw HostError(ErrorKind::kHost, "保存提问只接受按钮作为回答");
    }
    // Cancelling is no error: the method returns normally with the workbook still open and still
    // marked as changed.
    if (button == host::kAnswerCancel) return;
    if (button != host::kAnswerYes && button != host::kAnswerNo) {
      throw HostError(ErrorKind::kHost, "保存提问只接受“是”、“否”或“取消”");
    }
    save = button == host::kAnswerYes;
  }
  if (save) {
    // An empty path together with a full name equal to the short name marks a workbook that has no
    // file yet.
    if (book->path.empty() && book->full_name == book->name) {
      throw HostError(ErrorKind::kFile, "“" + book->name + "”从未保存过，没有可保存到的文件");
    }
    // The flag is cleared only after Save returns; if saving throws, the changes still count as
    // unsaved and the workbook is not closed.
    core_->options.store->Save(book->data, book->full_name);
    book->changed = false;
  }
  core_->Close(*book);
}

// Prints the visible sheets in tab order and passes over hidden ones: of three sheets with the
// middle one hidden, indexes 0 and 2 are printed. An unset preview option means real printing.
void WorkbookImpl::PrintOut(const host::PrintOptions& options) {
  core_->Count("Workbook.PrintOut");
  auto book = Lock();
  if (options.copies < 1) throw HostError(ErrorKind::kInvalidArgument, "份数须是 1 或更大");
  std::vector<int> sheets;
  for (int i = 0; i < static_cast<int>(book->data.sheets.size()); ++i) {
    if (book->data.sheets[i].visibility == Visibility::kVisible) sheets.push_back(i);
  }
  PrintSheets(*core_, *book, sheets, options.preview.value_or(false),
              std::pair{options.copies, options.collate});
}

host::SheetsPtr WorkbookImpl::Sheets() {
  core_->Count("Workbook.Sheets");
  // The id list is empty because only a kGroup collection reads it; this kind works out its
  // members from the workbook.
  return std::make_shared<SheetsImpl>(core_, Lock(), SheetsImpl::Kind::kAll,
                                      std::vector<std::uint64_t>{});
}

host::SheetsPtr WorkbookImpl::Worksheets() {
  core_->Count("Workbook.Worksheets");
  return std::make_shared<SheetsImpl>(core_, Lock(), SheetsImpl::Kind::kWorksheets,
                                      std::vector<std::uint64_t>{});
}

// Keys may mix positions and names. Their order and repeats are kept, since the first one becomes
// the active sheet when the group is selected. A single unknown key refuses the whole group, while
// an empty key list gives an empty group.
host::SheetsPtr WorkbookImpl::SheetGroup(const std::vector<host::SheetKey>& keys) {
  core_->Count("Workbook.SheetGroup");
  auto book = Lock();
  std::vector<std::uint64_t> ids;
  int count = static_cast<int>(book->data.sheets.size());
  for (const host::SheetKey& key : keys) {
    int index = -1;
    if (const int* position = std::get_if<int>(&key)) {
      // Positions start at 1: in a workbook of three sheets, 3 gives index 2, while 0 and 4 leave
      // -1 and are refused.
      if (*position >= 1 && *position <= count) index = *position - 1;
      if (index < 0) {
        throw HostError(ErrorKind::kNotFound, "没有第 " + std::to_string(*position) + " 个工作表");
      }
    } else {
      const std::string& name = std::get<std::string>(key);
      index = book->IndexOfName(name);
      if (index < 0) throw HostError(ErrorKind::kNotFound, "没有名为“" + name + "”的工作表");
    }
    ids.push_back(book->slots[index].id);
  }
  return std::make_shared<SheetsImpl>(core_, book, SheetsImpl::Kind::kGroup, std::move(ids));
}

}  // namespace tallyweave::embedded::engine
