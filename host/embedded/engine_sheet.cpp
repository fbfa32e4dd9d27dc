/*
 * Carries out the calls made on one sheet and on a collection of sheets by editing the workbook's
 * BookData in place. A handle keeps only a reference: a public call is counted first, then the
 * sheet or workbook is looked up again, so a handle to something gone throws instead of touching
 * stale data. Collections hand out sheets through MakeSheet, and sheets hand out ranges through
 * MakeRange. Workbook edits here set the changed flag or go through Core, and edits that move
 * cells must also make the sheet's slot forget what it has cached.
 */
#include <algorithm>

#include "host/embedded/address.h"
#include "host/embedded/engine.h"
#include "host/embedded/sheet_rules.h"
#include "host/sheet_names.h"

namespace tallyweave::embedded::engine {

using host::CopyName;
using host::ErrorKind;
using host::HostError;
using host::SameSheetName;
using host::SheetNameFault;

namespace {

// The front of core.recent is the active workbook; with no workbook in the list, none is active.
bool IsActiveBook(Core& core, const Book& book) {
  return !core.recent.empty() && core.recent.front() == &book;
}

// The sheet becomes the active one; a sheet outside the selected group
// becomes the group alone, as clicking its tab does.
void MakeActive(Core& core, Book& book, int index) {
  core.Activate(book);
  std::vector<int> selected = book.SelectedIndexes();
  if (std::find(selected.begin(), selected.end(), index) == selected.end()) {
    // With sheets {0, 2} selected, activating 2 keeps both selected, while activating 1 leaves {1}
    // alone.
    book.data.selected_sheets = {index};
  }
  book.data.active_sheet = index;
}

// Any state other than kVisible is refused. Callers run this before they touch the active sheet or
// the selection, so a refusal changes neither.
void CheckVisible(const SheetData& sheet) {
  if (sheet.visibility != Visibility::kVisible) {
    throw HostError(ErrorKind::kHost, "工作表“" + sheet.name + "”已隐藏");
  }
}

}  // namespace

host::SheetPtr MakeSheet(const CorePtr& core, const SheetRef& sheet) {
  return std::make_shared<SheetImpl>(core, sheet);
}

// --- Sheet -----------------------------------------------------------------

host::RangePtr SheetImpl::At(const Area& area) const {
  // The bounds check for areas computed from a caller's numbers or text; methods here rely on it
  // instead of checking rows and columns themselves.
  if (!InSheet(area)) throw HostError(ErrorKind::kInvalidArgument, "超出工作表的边界");
  return MakeRange(core_, sheet_, area);
}

std::string SheetImpl::Name() {
  core_->Count("Sheet.Name");
  return sheet_.Find().sheet.name;
}

// Both refusals come before the first edit, so a rejected name leaves the sheet and the defined
// names as they were. The sheet's own index goes to NameTaken so that its present name does not
// count as a clash.
void SheetImpl::SetName(const std::string& name) {
  core_->Count("Sheet.SetName");
  auto found = sheet_.Find();
  if (std::optional<std::string> fault = SheetNameFault(name)) {
    throw HostError(ErrorKind::kNameRefused, "工作表名“" + name + "”不可用：" + *fault);
  }
  if (core_->NameTaken(*found.book, name, found.index)) {
    throw HostError(ErrorKind::kNameRefused,
                    "工作表名“" + name + "”已被本工作簿的另一个工作表使用");
  }
  // The comparison is exact: giving a sheet the very name it has does not mark the workbook as
  // changed.
  if (found.sheet.name == name) return;
  // This must run while the sheet still has its old name, because WithSheetRenamed needs both
  // names to find and replace the references.
  for (DefinedName& defined : found.book->data.defined_names) {
    defined.refers_to = WithSheetRenamed(defined.refers_to, found.sheet.name, name);
  }
  found.sheet.name = name;
  found.book->changed = true;
}

// Puts a copy right after the given sheet, which may be in another workbook, and leaves the copy
// active and selected alone. The data is prepared completely before InsertSheet; defined names
// follow afterwards, since they need the copy's final index.
void SheetImpl::Copy(host::Sheet& after) {
  core_->Count("Sheet.Copy");
  auto source = sheet_.Find();
  auto* after_impl = dynamic_cast<SheetImpl*>(&after);
  if (after_impl == nullptr) throw HostError(ErrorKind::kInvalidArgument, "不是工作表");
  auto target = after_impl->sheet().Find();

  // A copy by value, so that the renumbering below leaves the source sheet alone.
  SheetData copy = source.sheet;
  // Format numbers are positions in one workbook's own list, so they mean nothing in another. A
  // number 7 whose format equals entry 3 of the target becomes 3; a format the target lacks is
  // appended there. Within one workbook the numbers stay valid.
  if (source.book != target.book) {
    auto bring = [&](std::uint32_t format) {
      return target.book->formats.Intern(target.book->data.formats,
                                         source.book->data.formats[format]);
    };
    for (RowData& row : copy.rows) {
      for (CellData& cell : row.cells) cell.format = bring(cell.format);
      // A 0 on a row or column is carried over as it is, whereas cells are translated whatever
      // their number.
      if (row.format != 0) row.format = bring(row.format);
    }
    for (auto& [column, record] : copy.columns) {
      if (record.format != 0) record.format = bring(record.format);
    }
    // The parts the sheet links to stay in its own workbook's file; the copy
    // takes them along.
    const BookData& from = source.book->data;
    // Only a sheet that belongs to the source workbook's own store takes that workbook's parts.
    // One that came from elsewhere keeps the source_parts already copied with it.
    if (from.store_id != 0 && copy.store_book == from.store_id) {
      copy.source_parts =
          std::make_shared<const std::map<std::string, std::string>>(from.kept_parts);
    }
  }
  Book& book = *target.book;
  // The name has to be free in the target workbook, not in the source. Index -1 exempts no sheet,
  // so within one workbook the source's own name counts as taken.
  copy.name = CopyName(source.sheet.name,
                       [&](std::string_view name) { return core_->NameTaken(book, name, -1); });
  // The copy of a hidden sheet is visible, as it is about to become the active sheet.
  copy.visibility = Visibility::kVisible;
  // The selection and the names are taken by value before the insertion, which moves the copy away
  // and can shift the sheet that source refers to.
  Area selection = source.slot.selection;
  const std::string source_name = source.sheet.name, copy_name = copy.name;
  int index = core_->InsertSheet(book, target.index + 1, std::move(copy), selection);
  // The copy has names of its own like the source's, referring to itself.
  const int source_index =
      source.book == target.book && source.index >= index ? source.index + 1 : source.index;
  // Collected apart first: in a copy within one workbook the loop reads the very vector that is
  // extended afterwards, and growing it meanwhile would invalidate the iteration.
  std::vector<DefinedName> own;
  for (const DefinedName& name : source.book->data.defined_names) {
    // Names that are not local to the source sheet are not duplicated.
    if (name.local_sheet != source_index) continue;
    DefinedName copied = name;
    copied.refers_to = WithSheetRenamed(name.refers_to, source_name, copy_name);
    copied.local_sheet = index;
    own.push_back(std::move(copied));
  }
  for (DefinedName& name : own) book.data.defined_names.push_back(std::move(name));
  MakeActive(*core_, book, index);
  // MakeActive keeps a group that already contains this index, so the selection is set here once
  // more to hold the copy alone.
  book.data.selected_sheets = {index};
}

// Unlike Select, this also works on a sheet of a workbook that is not active, and it keeps a
// selected group the sheet belongs to.
void SheetImpl::Activate() {
  core_->Count("Sheet.Activate");
  auto found = sheet_.Find();
  CheckVisible(found.sheet);
  MakeActive(*core_, *found.book, found.index);
}

// Reduces the selection to this one sheet, even if it was part of a group, and requires its
// workbook to be active already.
void SheetImpl::Select() {
  core_->Count("Sheet.Select");
  auto found = sheet_.Find();
  CheckVisible(found.sheet);
  if (!IsActiveBook(*core_, *found.book)) {
    throw HostError(ErrorKind::kHost, "只能选定活动工作簿中的工作表");
  }
  found.book->data.active_sheet = found.index;
  found.book->data.selected_sheets = {found.index};
}

// The used area is computed once and kept in the slot until the slot forgets it, so an edit that
// can change which cells are used has to invalidate it. A sheet without used cells gives the
// default Area.
host::RangePtr SheetImpl::UsedRange() {
  core_->Count("Sheet.UsedRange");
  auto found = sheet_.Worksheet();
  if (!found.slot.used_known) {
    found.slot.used = UsedCells(found.sheet);
    found.slot.used_known = true;
  }
  return MakeRange(core_, sheet_, found.slot.used.value_or(Area{}));
}

host::RangePtr SheetImpl::Cells(int row, int column) {
  core_->Count("Sheet.Cells");
  // The result is dropped: the lookup runs for its own refusals, ahead of the bounds check in At.
  sheet_.Worksheet();
  return At({row, column, row, column});
}

host::RangePtr SheetImpl::AllCells() {
  core_->Count("Sheet.AllCells");
  sheet_.Worksheet();
  return At({1, 1, kMaxRows, kMaxColumns});
}

// Gives the smallest rectangle that covers both ranges, in whichever order they come and even if
// they span several cells: C5:D6 with A1:B2 gives rows 1 to 6 and columns 1 to 4.
host::RangePtr SheetImpl::RangeBetween(host::Range& corner1, host::Range& corner2) {
  core_->Count("Sheet.RangeBetween");
  sheet_.Worksheet();
  auto* a = dynamic_cast<RangeImpl*>(&corner1);
  auto* b = dynamic_cast<RangeImpl*>(&corner2);
  // A range from another implementation of the host interface fails the cast and is refused like
  // one on a different sheet.
  if (a == nullptr || b == nullptr || !a->sheet().SameSheet(sheet_) ||
      !b->sheet().SameSheet(sheet_)) {
    throw HostError(ErrorKind::kInvalidArgument, "两个角必须都在本工作表上");
  }
  const Area& x = a->area();
  const Area& y = b->area();
  return At({std::min(x.first_row, y.first_row), std::min(x.first_column, y.first_column),
             std::max(x.last_row, y.last_row), std::max(x.last_column, y.last_column)});
}

// An address may name a workbook and a sheet, but they must be this sheet's own; it is never
// redirected to another sheet. A part left out is not checked.
host::RangePtr SheetImpl::RangeAt(std::string_view address) {
  core_->Count("Sheet.RangeAt");
  auto found = sheet_.Worksheet();
  std::optional<Reference> reference = ParseReference(address);
  if (!reference ||
      (!reference->book.empty() && !SameSheetName(reference->book, found.book->name)) ||
      (!reference->sheet.empty() && !SameSheetName(reference->sheet, found.sheet.name))) {
    throw HostError(ErrorKind::kInvalidArgument,
                    "“" + std::string(address) + "”不是本工作表上的地址");
  }
  return At(reference->area);
}

host::RangePtr SheetImpl::Rows(std::string_view address) {
  core_->Count("Sheet.Rows");
  sheet_.Worksheet();
  std::optional<Area> rows = ParseRows(address);
  if (!rows) {
    throw HostError(ErrorKind::kInvalidArgument, "“" + std::string(address) + "”不是行");
  }
  return At(*rows);
}

host::RangePtr SheetImpl::Row(int row) {
  core_->Count("Sheet.Row");
  sheet_.Worksheet();
  return At(WholeRows(row, row));
}

void SheetImpl::InsertRowsAbove(const std::vector<int>& rows) {
  core_->Count("Sheet.InsertRowsAbove");
  MoveRowBatch(rows, false);
}

void SheetImpl::DeleteRows(const std::vector<int>& rows) {
  core_->Count("Sheet.DeleteRows");
  MoveRowBatch(rows, true);
}

// The whole batch in one pass over the sheet; a batch the host refuses
// changes nothing.
void SheetImpl::MoveRowBatch(const std::vector<int>& rows, bool deletion) {
  // All checks below come before MoveRows, and the caller's list is sorted as a copy, so the order
  // given does not matter.
  auto found = sheet_.Worksheet();
  std::vector<int> sorted = rows;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (sorted[i] < 1 || sorted[i] > kMaxRows) {
      throw HostError(ErrorKind::kInvalidArgument, "超出工作表的边界");
    }
    // After sorting, equal rows are neighbours, so comparing with the one before is enough: {4, 2,
    // 4} becomes 2, 4, 4 and is refused.
    if (i > 0 && sorted[i] == sorted[i - 1]) {
      throw HostError(ErrorKind::kInvalidArgument,
                      "第 " + std::to_string(sorted[i]) + " 行列出了两次：区域不能重叠");
    }
  }
  std::vector<std::pair<int, int>> steps;
  steps.reserve(sorted.size());
  // The second number is a last row for a deletion but a count for an insertion: rows {5, 3} give
  // (3,3), (5,5) to delete and (3,1), (5,1) to insert.
  for (int row : sorted) steps.emplace_back(row, deletion ? row : 1);
  const RowMap map =
      deletion ? RowMap::Deletion(std::move(steps)) : RowMap::Insertion(std::move(steps));
  // Only an insertion can push content past the last row, so deletions skip this test.
  if (!deletion && !RowsFit(found.sheet, map)) {
    throw HostError(ErrorKind::kInvalidArgument, "插入会把有内容的单元格挤出工作表末端");
  }
  // An empty batch leaves the data and the changed flag alone, yet still ends copy mode below.
  if (!sorted.empty()) {
    MoveRows(found.book->data, found.index, map);
    found.book->changed = true;
    // The moved rows make the cached used area stale.
    found.slot.Forget();
  }
  core_->EndCopyMode();
}

// --- Sheets ----------------------------------------------------------------

std::shared_ptr<Book> SheetsImpl::Lock() const {
  std::shared_ptr<Book> book = book_.lock();
  if (!book) throw HostError(ErrorKind::kNoObject, "这些工作表所在的工作簿已关闭");
  return book;
}

// Gives the sheet indexes of this collection: a group in the order it was picked, repeats
// included, the other kinds in tab order. The list is reused while the version and the number of
// slots are the same. The reference holds only until a later call rebuilds the list.
const std::vector<int>& SheetsImpl::Members(const Book& book) const {
  const std::pair<std::uint64_t, std::size_t> of{book.sheets_version, book.slots.size()};
  if (members_of_ == of) return members_;
  std::vector<int> members;
  if (kind_ == Kind::kGroup) {
    for (std::uint64_t id : group_) {
      // A group stores ids because indexes shift when sheets are inserted. If one member is gone
      // the whole call fails, and the cached list is left as it was.
      int index = book.IndexOf(id);
      if (index < 0) throw HostError(ErrorKind::kNoObject, "工作表组中的一个工作表已不存在");
      members.push_back(index);
    }
  } else {
    for (int i = 0; i < static_cast<int>(book.data.sheets.size()); ++i) {
      if (kind_ == Kind::kAll || book.data.sheets[i].kind == SheetKind::kWorksheet) {
        members.push_back(i);
      }
    }
  }
  members_ = std::move(members);
  members_of_ = of;
  return members_;
}

// Tests one sheet without building the member list, so a lookup by name still works in a group
// that has lost another member.
bool SheetsImpl::IsMember(const Book& book, int index) const {
  if (kind_ == Kind::kGroup) {
    return std::find(group_.begin(), group_.end(), book.slots[index].id) != group_.end();
  }
  return kind_ == Kind::kAll || book.data.sheets[index].kind == SheetKind::kWorksheet;
}

int SheetsImpl::Count() {
  core_->Count("Sheets.Count");
  auto book = Lock();
  return static_cast<int>(Members(*book).size());
}

// Positions start at 1 and count within the collection, not the workbook: in a group picked as
// sheets 4 and 1, position 1 is sheet 4.
host::SheetPtr SheetsImpl::Item(int position) {
  core_->Count("Sheets.Item");
  auto book = Lock();
  const std::vector<int>& members = Members(*book);
  if (position < 1 || position > static_cast<int>(members.size())) {
    throw HostError(ErrorKind::kNotFound, "没有第 " + std::to_string(position) + " 个工作表");
  }
  return MakeSheet(core_, RefTo(book, members[position - 1]));
}

host::SheetPtr SheetsImpl::Item(std::string_view name) {
  core_->Count("Sheets.Item");
  auto book = Lock();
  // Names are unique in a workbook: the one sheet of the name, if this
  // collection holds it.
  const int index = book->IndexOfName(name);
  if (index >= 0 && IsMember(*book, index)) return MakeSheet(core_, RefTo(book, index));
  throw HostError(ErrorKind::kNotFound, "没有名为“" + std::string(name) + "”的工作表");
}

// The new sheet must go into this collection's own workbook, unlike a copy. Called on a group, it
// does not add the new sheet to that group.
host::SheetPtr SheetsImpl::Add(host::Sheet& after) {
  core_->Count("Sheets.Add");
  auto book = Lock();
  auto* after_impl = dynamic_cast<SheetImpl*>(&after);
  if (after_impl == nullptr) throw HostError(ErrorKind::kInvalidArgument, "不是工作表");
  auto target = after_impl->sheet().Find();
  if (target.book != book) {
    throw HostError(ErrorKind::kInvalidArgument, "新工作表只能放在本工作簿的工作表之后");
  }
  SheetData sheet;
  sheet.name = core_->NextSheetName(*book);
  int index = core_->InsertSheet(*book, target.index + 1, std::move(sheet), Area{});
  MakeActive(*core_, *book, index);
  book->data.selected_sheets = {index};
  return MakeSheet(core_, RefTo(book, index));
}

void SheetsImpl::Select() {
  core_->Count("Sheets.Select");
  auto book = Lock();
  const std::vector<int>& members = Members(*book);
  if (members.empty()) throw HostError(ErrorKind::kInvalidArgument, "没有要选定的工作表");
  if (!IsActiveBook(*core_, *book)) {
    throw HostError(ErrorKind::kHost, "只能选定活动工作簿中的工作表");
  }
  // One hidden member refuses the whole group before anything is selected.
  for (int index : members) CheckVisible(book->data.sheets[index]);
  // The window lists its selected sheets in tab order; the first one picked
  // becomes the active sheet.
  std::vector<int> group = members;
  // Picks {4, 1, 4} are stored as {1, 4}, and sheet 4 becomes active because members keeps the
  // original order.
  std::sort(group.begin(), group.end());
  group.erase(std::unique(group.begin(), group.end()), group.end());
  book->data.selected_sheets = group;
  book->data.active_sheet = members.front();
}

void SheetsImpl::PrintOut(int copies, bool collate) {
  core_->Count("Sheets.PrintOut");
  auto book = Lock();
  if (copies < 1) throw HostError(ErrorKind::kInvalidArgument, "份数须是 1 或更大");
  // The flag false prints and true previews; a preview passes no copies or collation.
  PrintSheets(*core_, *book, Members(*book), false, std::pair{copies, collate});
}

void SheetsImpl::PrintPreview() {
  core_->Count("Sheets.PrintPreview");
  auto book = Lock();
  PrintSheets(*core_, *book, Members(*book), true, std::nullopt);
}

}  // namespace tallyweave::embedded::engine
