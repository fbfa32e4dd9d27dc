#include <algorithm>

#include "host/embedded/address.h"
#include "host/embedded/engine.h"
#include "host/embedded/sheet_names.h"

namespace tallyweave::embedded::engine {

using host::ErrorKind;
using host::HostError;

namespace {

// "Sheet7" gives 7; other names none.
std::optional<int> SheetNumber(std::string_view name) {
  if (name.size() < 6 || name.size() > 11 || FoldCase(name.substr(0, 5)) != "SHEET") {
    return std::nullopt;
  }
  int number = 0;
  for (char c : name.substr(5)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

}  // namespace

// --- Paths -----------------------------------------------------------------

std::string PathKey(std::string_view path) {
  std::string key = FoldCase(path);
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

size_t NameStart(std::string_view path) {
  size_t at = path.size();
  while (at > 0 && path[at - 1] != '/' && path[at - 1] != '\\') --at;
  return at;
}

std::string FolderOf(std::string_view path) {
  size_t at = NameStart(path);
  return std::string(path.substr(0, at > 0 ? at - 1 : 0));
}

// --- Book ------------------------------------------------------------------

int Book::IndexOf(std::uint64_t sheet_id) const {
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].id == sheet_id) return static_cast<int>(i);
  }
  return -1;
}

std::vector<int> Book::SelectedIndexes() const {
  std::vector<int> selected;
  for (int index : data.selected_sheets) {
    if (index >= 0 && index < static_cast<int>(data.sheets.size())) selected.push_back(index);
  }
  if (selected.empty()) selected.push_back(data.active_sheet);
  return selected;
}

// --- SheetRef --------------------------------------------------------------

SheetRef::Found SheetRef::Find() const {
  std::shared_ptr<Book> locked = book.lock();
  if (!locked) throw HostError(ErrorKind::kNoObject, "the workbook of this object is closed");
  int count = static_cast<int>(locked->slots.size());
  if (hint < 0 || hint >= count || locked->slots[hint].id != id) {
    hint = locked->IndexOf(id);
    if (hint < 0) throw HostError(ErrorKind::kNoObject, "the sheet of this object is gone");
  }
  return Found{locked, hint, locked->data.sheets[hint], locked->slots[hint]};
}

SheetRef::Found SheetRef::Worksheet() const {
  Found found = Find();
  if (found.sheet.kind != SheetKind::kWorksheet) {
    throw HostError(ErrorKind::kUnsupported,
                    "the chart sheet \"" + found.sheet.name + "\" has no cells");
  }
  return found;
}

bool SheetRef::SameSheet(const SheetRef& other) const {
  return id == other.id && !book.owner_before(other.book) && !other.book.owner_before(book);
}

SheetRef RefTo(const std::shared_ptr<Book>& book, int index) {
  return SheetRef{book, book->slots[index].id, index};
}

// --- Core ------------------------------------------------------------------

Core::Core(EmbeddedOptions opts) : options(std::move(opts)) {
  if (!options.store) options.store = std::make_shared<MemoryStore>();
}

std::shared_ptr<Book> Core::ActiveBook() {
  if (recent.empty()) throw HostError(ErrorKind::kNoObject, "no workbook is open");
  for (const auto& book : books) {
    if (book.get() == recent.front()) return book;
  }
  throw HostError(ErrorKind::kNoObject, "no workbook is active");
}

void Core::Activate(Book& book) {
  std::erase(recent, &book);
  recent.insert(recent.begin(), &book);
}

bool Core::NameTaken(const Book& book, std::string_view name, int except_index) const {
  std::string key = FoldCase(name);
  for (int i = 0; i < static_cast<int>(book.data.sheets.size()); ++i) {
    if (i != except_index && FoldCase(book.data.sheets[i].name) == key) return true;
  }
  return false;
}

std::string Core::NextSheetName(Book& book) {
  for (;;) {
    std::string name = "Sheet" + std::to_string(++book.sheet_number);
    if (!NameTaken(book, name, -1)) return name;
  }
}

int Core::InsertSheet(Book& book, int index, SheetData sheet, Area selection) {
  book.data.sheets.insert(book.data.sheets.begin() + index, std::move(sheet));
  book.slots.insert(book.slots.begin() + index,
                    SheetSlot{next_id++, selection, false, std::nullopt});
  if (book.data.active_sheet >= index) ++book.data.active_sheet;
  for (int& selected : book.data.selected_sheets) {
    if (selected >= index) ++selected;
  }
  // A sheet's own names (its print area, its titles) stay with it.
  for (DefinedName& name : book.data.defined_names) {
    if (name.local_sheet && *name.local_sheet >= index) ++*name.local_sheet;
  }
  book.changed = true;
  return index;
}

std::shared_ptr<Book> Core::NewBook(const std::vector<std::string>& sheet_names) {
  if (sheet_names.empty()) {
    throw HostError(ErrorKind::kInvalidArgument, "a workbook needs at least one sheet");
  }
  auto book = std::make_shared<Book>();
  book->id = next_id++;
  book->name = "Book" + std::to_string(next_book_number++);
  book->full_name = book->name;
  for (const std::string& name : sheet_names) {
    if (std::optional<std::string> fault = SheetNameFault(name)) {
      throw HostError(ErrorKind::kNameRefused, "\"" + name + "\": " + *fault);
    }
    if (NameTaken(*book, name, -1)) {
      throw HostError(ErrorKind::kNameRefused, "\"" + name + "\" is taken");
    }
    SheetData sheet;
    sheet.name = name;
    book->data.sheets.push_back(std::move(sheet));
    book->slots.push_back(SheetSlot{next_id++, Area{}, false, std::nullopt});
    if (std::optional<int> number = SheetNumber(name)) {
      book->sheet_number = std::max(book->sheet_number, *number);
    }
  }
  books.push_back(book);
  Activate(*book);
  return book;
}

std::shared_ptr<Book> Core::FindOpen(const std::string& name) {
  std::string key = FoldCase(name);
  for (const auto& book : books) {
    if (FoldCase(book->name) == key) return book;
  }
  return nullptr;
}

std::shared_ptr<Book> Core::Open(const std::string& path) {
  std::string key = PathKey(path);
  for (const auto& book : books) {
    if (PathKey(book->full_name) == key) {
      Activate(*book);
      return book;
    }
  }
  std::string name = path.substr(NameStart(path));
  if (name.empty()) throw HostError(ErrorKind::kFile, "\"" + path + "\" names no file");
  if (FindOpen(name)) {
    throw HostError(ErrorKind::kFile,
                    "a workbook named \"" + name + "\" is open already, from another folder");
  }

  auto book = std::make_shared<Book>();
  book->data = options.store->Load(path);
  if (book->data.sheets.empty()) {
    throw HostError(ErrorKind::kFile, "\"" + path + "\" holds no sheet");
  }
  book->id = next_id++;
  book->name = name;
  book->full_name = path;
  book->path = FolderOf(path);
  int count = static_cast<int>(book->data.sheets.size());
  book->data.active_sheet = std::clamp(book->data.active_sheet, 0, count - 1);
  std::erase_if(book->data.selected_sheets, [&](int i) { return i < 0 || i >= count; });
  for (const SheetData& sheet : book->data.sheets) {
    book->slots.push_back(SheetSlot{next_id++, Area{}, false, std::nullopt});
    if (std::optional<int> number = SheetNumber(sheet.name)) {
      book->sheet_number = std::max(book->sheet_number, *number);
    }
  }
  if (book->data.formats.empty()) book->data.formats.push_back(Format{});
  books.push_back(book);
  Activate(*book);
  return book;
}

void Core::Close(Book& book) {
  if (copied) {
    std::shared_ptr<Book> source = copied->book.lock();
    if (!source || source.get() == &book) copied.reset();
  }
  std::erase(recent, &book);
  std::erase_if(books, [&](const std::shared_ptr<Book>& open) { return open.get() == &book; });
}

Answer Core::Ask(const Prompt& prompt) {
  if (!options.ui) {
    throw HostError(ErrorKind::kHost, "no one to ask: \"" + prompt.text + "\"");
  }
  return options.ui->Ask(prompt);
}

// --- Shared by several handles ---------------------------------------------

void LogPrint(Core& core, const Book& book, const std::vector<int>& sheets, bool preview,
              std::optional<std::pair<int, bool>> copies_collate) {
  std::string line = (preview ? "preview " : "print ") + book.name + " [";
  for (size_t i = 0; i < sheets.size(); ++i) {
    if (i > 0) line += ", ";
    line += book.data.sheets[sheets[i]].name;
  }
  line += "]";
  if (copies_collate) {
    line += " copies=" + std::to_string(copies_collate->first) +
            " collate=" + (copies_collate->second ? "yes" : "no");
  }
  core.print_log.push_back(std::move(line));
}

host::RangePtr ResolveReference(const CorePtr& core, std::string_view text) {
  std::optional<Reference> reference = ParseReference(text);
  if (!reference) {
    throw HostError(ErrorKind::kInvalidArgument, "\"" + std::string(text) + "\" is no reference");
  }
  std::shared_ptr<Book> book =
      reference->book.empty() ? core->ActiveBook() : core->FindOpen(reference->book);
  if (!book) {
    throw HostError(ErrorKind::kNotFound, "no open workbook \"" + reference->book + "\"");
  }
  int index = book->data.active_sheet;
  if (!reference->sheet.empty()) {
    index = -1;
    for (int i = 0; i < static_cast<int>(book->data.sheets.size()); ++i) {
      if (SameSheetName(book->data.sheets[i].name, reference->sheet)) index = i;
    }
    if (index < 0) {
      throw HostError(ErrorKind::kNotFound, "no sheet \"" + reference->sheet + "\"");
    }
  }
  SheetRef sheet = RefTo(book, index);
  sheet.Worksheet();
  return MakeRange(core, sheet, reference->area);
}

}  // namespace tallyweave::embedded::engine
