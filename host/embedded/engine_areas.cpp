/*
 * Presents several separate blocks on one sheet as a single range object. The constructor builds
 * an ordinary range over the first block, and the queries about position, size, values and
 * neighbours are passed on to it. Address, AreaCount and Copy work from the full list of areas,
 * and they check first that the sheet still exists. The calls that would change cells, and a few
 * others such as Offset and Select, throw the error that Refused builds.
 */
#include <string>
#include <utility>
#include <vector>

#include "host/embedded/address.h"
#include "host/embedded/engine.h"

namespace tallyweave::embedded::engine {

using host::ErrorKind;
using host::HostError;

namespace {

// A pick of several separate blocks. The host reads the first of them for
// a range's position, size and values; it joins their addresses; it copies
// them only when they line up, and this engine does not model copying or
// changing them at all.
class AreasImpl final : public host::Range {
 public:
  AreasImpl(CorePtr core, SheetRef sheet, std::vector<Area> areas)
      : core_(std::move(core)), sheet_(std::move(sheet)), areas_(std::move(areas)) {
    // The body reads the members because the parameters have already been moved from. The list
    // must hold at least one area, since front() on an empty vector is undefined.
    first_ = MakeRange(core_, sheet_, areas_.front());
  }

  int Row() override { return first_->Row(); }
  int Column() override { return first_->Column(); }
  int RowCount() override { return first_->RowCount(); }
  int ColumnCount() override { return first_->ColumnCount(); }
  host::RangePtr Cell(int row, int column) override { return first_->Cell(row, column); }
  host::RangeValue Value() override { return first_->Value(); }
  std::string Address() override {
    core_->Count("Range.Address");
    // Called for its check alone: it throws once the workbook is closed or the sheet is gone, even
    // though the address needs nothing but the stored areas.
    sheet_.Find();
    std::string address;
    for (const Area& area : areas_) {
      if (!address.empty()) address += ',';
      address += AbsoluteAddress(area);
    }
    return address;
  }
  host::RangePtr Resize(int rows, int columns) override { return first_->Resize(rows, columns); }
  host::RangePtr CurrentRegion() override { return first_->CurrentRegion(); }
  host::RangePtr End(host::Direction direction) override { return first_->End(direction); }
  host::SheetPtr Parent() override { return first_->Parent(); }
  int AreaCount() override {
    core_->Count("Range.AreaCount");
    sheet_.Find();
    return static_cast<int>(areas_.size());
  }

  void Copy() override {
    core_->Count("Range.Copy");
    sheet_.Worksheet();
    // Areas that don't line up give kInvalidArgument, while areas that do still end in
    // kUnsupported below, so callers can tell a bad selection from a missing feature.
    if (!LineUp()) throw HostError(ErrorKind::kInvalidArgument, "不能对多重选定区域使用此命令");
    throw Refused("复制");
  }

  void SetValue(const host::Value&) override { throw Refused("写入"); }
  void SetValue(const host::Grid&) override { throw Refused("写入"); }
  void SetValuesAsIs(const host::Grid&) override { throw Refused("写入"); }
  host::RangePtr Offset(int, int) override { throw Refused("偏移"); }
  host::RangePtr EntireRow() override { throw Refused("整行"); }
  void Insert(std::optional<host::Shift>) override { throw Refused("插入"); }
  void Delete() override { throw Refused("删除"); }
  void InsertCopiesAbove(const std::vector<int>&) override { throw Refused("插入"); }
  void PasteSpecial(host::PasteType) override { throw Refused("粘贴"); }
  void SetBorderLineStyle(host::LineStyle) override { throw Refused("设置边框"); }
  void SetRowHeight(double) override { throw Refused("设置行高"); }
  void Select() override { throw Refused("选定"); }

 private:
  // The same rows in every area, or the same columns.
  bool LineUp() const {
    // Each area is compared with the first. A1:B2 with D1:E2 shares rows 1 to 2 and lines up;
    // A1:B2 with D4:E5 shares neither rows nor columns and doesn't.
    bool same_rows = true, same_columns = true;
    for (const Area& area : areas_) {
      same_rows = same_rows && area.first_row == areas_.front().first_row &&
                  area.last_row == areas_.front().last_row;
      same_columns = same_columns && area.first_column == areas_.front().first_column &&
                     area.last_column == areas_.front().last_column;
    }
    return same_rows || same_columns;
  }

  // Builds the error without throwing it, so the throw stays visible in each caller and
  // value-returning methods need no return after it.
  HostError Refused(const std::string& what) const {
    return HostError(ErrorKind::kUnsupported, "不支持对多个区域" + what);
  }

  CorePtr core_;
  SheetRef sheet_;
  std::vector<Area> areas_;
  host::RangePtr first_;
};

}  // namespace

host::RangePtr MakeAreas(const CorePtr& core, const SheetRef& sheet, std::vector<Area> areas) {
  return std::make_shared<AreasImpl>(core, sheet, std::move(areas));
}

}  // namespace tallyweave::embedded::engine
