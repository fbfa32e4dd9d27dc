/*
 * Keeps the set of open workbooks and the means of finding things in them: paths, books, sheets
 * and textual references. Each workbook holds two parallel vectors, the sheet data and the slots,
 * and a slot's id identifies a sheet while its index shifts. Handles store a weak book pointer,
 * that id and an index hint, and Find turns them back into live data before each use. Core owns
 * the books, while its recent list holds plain pointers with the active book in front, so both
 * must be updated together. ResolveReference ties these parts together, from text through book and
 * sheet to a range.
 */
#include <algorithm>
#include <tuple>

#include "host/embedded/address.h"
#include "host/embedded/engine.h"
#include "host/sheet_names.h"

namespace tallyweave::embedded::engine {

using host::ErrorKind;
using host::FoldCase;
using host::HostError;
using host::SameSheetName;
using host::SheetNameFault;

namespace {

// "Sheet7" gives 7; other names none.
std::optional<int> SheetNumber(std::string_view name) {
  // The length allows one to six digits after the five letters, so the number is at most 999999
  // and can't overflow an int. The letters match in any case: "sheet12" gives 12.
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

SheetSlot NewSlot(std::uint64_t id, const Area& selection) {
  SheetSlot slot;
  slot.id = id;
  slot.selection = selection;
  return slot;
}

}  // namespace

// --- Paths -----------------------------------------------------------------

std::string CaseFoldedPath(std::string_view path) {
  // The result is a key for comparing paths, not a path to open: "C:\Data\A.xlsx" and
  // "c:/data/a.xlsx" give the same key.
  std::string key = FoldCase(path);
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

size_t NameStart(std::string_view path) {
  // Walks back to just after the last separator of either kind. "a/b.xlsx" gives 2, a path with no
  // separator gives 0, and one that ends in a separator gives its size, which leaves an empty
  // name.
  size_t at = path.size();
  while (at > 0 && path[at - 1] != '/' && path[at - 1] != '\\') --at;
  return at;
}

std::string FolderOf(std::string_view path) {
  size_t at = NameStart(path);
  // Drops the separator as well: for "C:/b.xlsx" the name starts at 3 and the folder is "C:". A
  // bare file name gives an empty folder.
  return std::string(path.substr(0, at > 0 ? at - 1 : 0));
}

// --- Book ------------------------------------------------------------------

int Book::IndexOf(std::uint64_t sheet_id) const {
  // The index found here also serves for data.sheets, because both vectors are kept in the same
  // order.
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].id == sheet_id) return static_cast<int>(i);
  }
  return -1;
}

// A sheet is looked up by name on nearly every step of some commands, in
// workbooks of a thousand sheets; the hint makes that one comparison.
int Book::IndexOfName(std::string_view sheet_name) const {
  std::string key = FoldCase(sheet_name);
  const auto hinted = name_hints_.find(key);
  if (hinted != name_hints_.end()) {
    const NameHint& hint = hinted->second;
    int index = hint.index;
    // An index remembered before sheets were inserted may now point at another sheet or past the
    // end, so the id decides, and a mismatch costs one search by id.
    if (index < 0 || index >= static_cast<int>(slots.size()) || slots[index].id != hint.id) {
      index = IndexOf(hint.id);
    }
    // The id alone isn't enough: a renamed sheet keeps its id, so the name is compared again. If
    // it no longer matches, the full scan below runs and replaces the hint.
    if (index >= 0 && SameSheetName(data.sheets[index].name, sheet_name)) {
      hinted->second.index = index;
      return index;
    }
  }
  for (int i = 0; i < static_cast<int>(data.sheets.size()); ++i) {
    if (SameSheetName(data.sheets[i].name, sheet_name)) {
      name_hints_[std::move(key)] = NameHint{slots[i].id, i};
      return i;
    }
  }
  return -1;
}

std::vector<int> Book::SelectedIndexes() const {
  std::vector<int> selected;
  for (int index : data.selected_sheets) {
    // Stale indexes are dropped rather than reported. If none remain, the active sheet stands in,
    // so the result is never empty.
    if (index >= 0 && index < static_cast<int>(data.sheets.size())) selected.push_back(index);
  }
  if (selected.empty()) selected.push_back(data.active_sheet);
  return selected;
}

// --- SheetRef --------------------------------------------------------------

SheetRef::Found SheetRef::Find() const {
  // The lock keeps the book alive while the caller works with the result.
  std::shared_ptr<Book> locked = book.lock();
  if (!locked) throw HostError(ErrorKind::kNoObject, "此对象所在的工作簿已关闭");
  int count = static_cast<int>(locked->slots.size());
  // The hint is tried first and repaired when wrong. If a sheet is inserted in front of the one at
  // index 2, slots[2] has another id, IndexOf returns 3, and the hint becomes 3 for the next call.
  if (hint < 0 || hint >= count || locked->slots[hint].id != id) {
    hint = locked->IndexOf(id);
    if (hint < 0) throw HostError(ErrorKind::kNoObject, "此对象所在的工作表已不存在");
  }
  return Found{locked, hint, locked->data.sheets[hint], locked->slots[hint]};
}

SheetRef::Found SheetRef::Worksheet() const {
  Found found = Find();
  if (found.sheet.kind != SheetKind::kWorksheet) {
    throw HostError(ErrorKind::kUnsupported, "图表工作表“" + found.sheet.name + "”没有单元格");
  }
  return found;
}

bool SheetRef::SameSheet(const SheetRef& other) const {
  // Two weak pointers belong to the same book when neither is ordered before the other. This needs
  // no lock and also works after the book has closed.
  return id == other.id && !book.owner_before(other.book) && !other.book.owner_before(book);
}

SheetRef RefTo(const std::shared_ptr<Book>& book, int index) {
  return SheetRef{book, book->slots[index].id, index};
}

// --- Core ------------------------------------------------------------------

Core::Core(EmbeddedOptions opts) : options(std::move(opts)) {
  // From here on the store is never null, so Open can use it without a test.
  if (!options.store) options.store = std::make_shared<MemoryStore>();
  if (options.read_ahead.enabled && options.store->ReadsAhead()) {
    read_ahead = std::make_unique<ReadAhead>(options.store, options.read_ahead);
  }
}

std::shared_ptr<Book> Core::ActiveBook() {
  if (recent.empty()) throw HostError(ErrorKind::kNoObject, "没有打开的工作簿");
  for (const auto& book : books) {
    // The recent list holds plain pointers, so the owning pointer to hand out is looked up among
    // the open books.
    if (book.get() == recent.front()) return book;
  }
  throw HostError(ErrorKind::kNoObject, "没有活动工作簿");
}

void Core::Activate(Book& book) {
  // Removing the book first keeps it in the list once, however often it is activated.
  std::erase(recent, &book);
  recent.insert(recent.begin(), &book);
}

bool Core::NameTaken(const Book& book, std::string_view name, int except_index) const {
  for (int i = 0; i < static_cast<int>(book.data.sheets.size()); ++i) {
    // except_index leaves one sheet out of the comparison; -1 leaves none out.
    if (i != except_index && SameSheetName(book.data.sheets[i].name, name)) return true;
  }
  return false;
}

std::string Core::NextSheetName(Book& book) {
  for (;;) {
    // The counter moves on even when a name is taken, so with the counter at 3 and a "Sheet4"
    // present the result is "Sheet5", and the next call starts at 6.
    std::string name = "Sheet" + std::to_string(++book.sheet_number);
    if (!NameTaken(book, name, -1)) return name;
  }
}

int Core::InsertSheet(Book& book, int index, SheetData sheet, Area selection) {
  // Sheet and slot go in at the same index, or every id lookup after it would reach the wrong
  // data. An index equal to the sheet count appends.
  book.data.sheets.insert(book.data.sheets.begin() + index, std::move(sheet));
  book.slots.insert(book.slots.begin() + index, NewSlot(next_id++, selection));
  ++book.sheets_version;
  // Keeps the same sheet active: inserting at 1 while sheet 1 is active moves the active index to
  // 2. The new sheet isn't activated here.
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
    throw HostError(ErrorKind::kInvalidArgument, "工作簿至少要有一个工作表");
  }
  auto book = std::make_shared<Book>();
  book->id = next_id++;
  book->name = "Book" + std::to_string(next_book_number++);
  book->full_name = book->name;
  for (const std::string& name : sheet_names) {
    // Each name is checked against the sheets added so far, so duplicates within the list are
    // refused too. The book joins the open list only after the loop, so a refused name leaves no
    // half-made workbook there.
    if (std::optional<std::string> fault = SheetNameFault(name)) {
      throw HostError(ErrorKind::kNameRefused, "工作表名“" + name + "”不可用：" + *fault);
    }
    if (NameTaken(*book, name, -1)) {
      throw HostError(ErrorKind::kNameRefused, "工作表名“" + name + "”已被使用");
    }
    SheetData sheet;
    sheet.name = name;
    book->data.sheets.push_back(std::move(sheet));
    book->slots.push_back(NewSlot(next_id++, Area{}));
    if (std::optional<int> number = SheetNumber(name)) {
      // Later automatic names continue after the highest number seen: "Sheet3" and "Data" make the
      // next one "Sheet4".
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
  std::string key = CaseFoldedPath(path);
  for (const auto& book : books) {
    // A file that is already open is activated, not loaded again, so changes made in memory are
    // kept.
    if (CaseFoldedPath(book->full_name) == key) {
      Activate(*book);
      return book;
    }
  }
  std::string name = path.substr(NameStart(path));
  if (name.empty()) throw HostError(ErrorKind::kFile, "“" + path + "”不是文件路径");
  // Books are found by name without their folder, so two open books with the same name couldn't be
  // told apart.
  if (FindOpen(name)) {
    throw HostError(ErrorKind::kFile, "已经打开了另一个文件夹中名为“" + name + "”的工作簿");
  }

  auto book = std::make_shared<Book>();
  // Loading and the test for sheets come before any change to Core, so a failure leaves the open
  // books and the active one as they were.
  book->data = read_ahead ? read_ahead->Load(path) : options.store->Load(path);
  if (book->data.sheets.empty()) {
    throw HostError(ErrorKind::kFile, "“" + path + "”中没有工作表");
  }
  book->id = next_id++;
  book->name = name;
  book->full_name = path;
  book->path = FolderOf(path);
  int count = static_cast<int>(book->data.sheets.size());
  // Stored indexes may not fit the sheets actually loaded: an active sheet of 5 in a book of three
  // becomes 2.
  book->data.active_sheet = std::clamp(book->data.active_sheet, 0, count - 1);
  std::erase_if(book->data.selected_sheets, [&](int i) { return i < 0 || i >= count; });
  for (const SheetData& sheet : book->data.sheets) {
    book->slots.push_back(NewSlot(next_id++, Area{}));
    if (std::optional<int> number = SheetNumber(sheet.name)) {
      book->sheet_number = std::max(book->sheet_number, *number);
    }
  }
  // Cells refer to formats by index, so the table needs at least one entry.
  if (book->data.formats.empty()) book->data.formats.push_back(Format{});
  books.push_back(book);
  Activate(*book);
  return book;
}

void Core::Close(Book& book) {
  if (copied) {
    std::shared_ptr<Book> source = copied->book.lock();
    // The copied cells are only referred to, not held, so closing their book ends the copy. A
    // reference to a book that has already gone is cleared as well.
    if (!source || source.get() == &book) copied.reset();
  }
  std::erase(recent, &book);
  // This comes last because it may release the last owner and destroy the book, after which the
  // reference parameter can't be used.
  std::erase_if(books, [&](const std::shared_ptr<Book>& open) { return open.get() == &book; });
}

Answer Core::Ask(const Prompt& prompt) {
  if (!options.ui) {
    throw HostError(ErrorKind::kHost, "没有人回答提示：“" + prompt.text + "”");
  }
  return options.ui->Ask(prompt);
}

// --- Shared by several handles ---------------------------------------------

void PrintSheets(Core& core, const Book& book, const std::vector<int>& sheets, bool preview,
                 std::optional<std::pair<int, bool>> copies_collate) {
  if (core.options.printer) {
    PrintJob job;
    job.workbook = book.name;
    job.printed = PrintedCopy(book.data, sheets);
    // Without this argument the job keeps its own default copies and collation, and the log line
    // leaves both out.
    if (copies_collate) std::tie(job.copies, job.collate) = *copies_collate;
    job.preview = preview;
    core.options.printer->Print(job);
  }
  // The log is written with or without a printer, for example "print Book1 [Sheet1, Sheet2]
  // copies=2 collate=yes". It follows the printer call, so a job that throws isn't logged.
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

namespace {

std::pair<SheetRef, Area> ResolveArea(const CorePtr& core, std::string_view text) {
  std::optional<Reference> reference = ParseReference(text);
  if (!reference) {
    throw HostError(ErrorKind::kInvalidArgument, "“" + std::string(text) + "”不是单元格引用");
  }
  // A missing book name means the active book and a missing sheet name means that book's active
  // sheet. ActiveBook throws rather than returning null, so a null here means that FindOpen found
  // nothing.
  std::shared_ptr<Book> book =
      reference->book.empty() ? core->ActiveBook() : core->FindOpen(reference->book);
  if (!book) {
    throw HostError(ErrorKind::kNotFound, "没有打开名为“" + reference->book + "”的工作簿");
  }
  int index = book->data.active_sheet;
  if (!reference->sheet.empty()) {
    index = book->IndexOfName(reference->sheet);
    if (index < 0) {
      throw HostError(ErrorKind::kNotFound, "没有名为“" + reference->sheet + "”的工作表");
    }
  }
  SheetRef sheet = RefTo(book, index);
  // Called for its check: a chart sheet is refused here, before a range over it can exist.
  sheet.Worksheet();
  return {sheet, reference->area};
}

}  // namespace

host::RangePtr ResolveReference(const CorePtr& core, std::string_view text) {
  // Areas are joined by commas; a comma inside a quoted sheet name is part
  // of the name.
  std::vector<std::string_view> parts;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // A doubled quote inside a name flips the flag twice and so changes nothing.
    // "'a,b'!A1,'a,b'!C3" splits at the second of its three commas.
    if (text[i] == '\'') quoted = !quoted;
    if (text[i] == ',' && !quoted) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(text.substr(start));
  auto [sheet, area] = ResolveArea(core, parts.front());
  if (parts.size() == 1) return MakeRange(core, sheet, area);
  std::vector<Area> areas{area};
  for (size_t i = 1; i < parts.size(); ++i) {
    auto [other, more] = ResolveArea(core, parts[i]);
    // Each part is resolved by itself, so one without a sheet name means the active sheet, not the
    // sheet of the first part. "Data!A1,B2" is therefore refused unless Data is active.
    if (!other.SameSheet(sheet)) {
      throw HostError(ErrorKind::kInvalidArgument,
                      "“" + std::string(text) + "”的区域不在同一工作表上");
    }
    areas.push_back(more);
  }
  return MakeAreas(core, sheet, std::move(areas));
}

}  // namespace tallyweave::embedded::engine
