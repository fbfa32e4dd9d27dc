/*
 * Builds monthly sales workbooks in memory and saves them as xlsx files from several threads. A
 * position first goes through Original, which maps a repeat to the row it copies; DataRow then
 * derives the cells from a hash of that key, so no generator state is shared and workbooks can be
 * built in any order. MergedWorkbook makes the expected merge directly by leaving out the repeat
 * positions, so its test on the row number must stay in step with the one in Original.
 */
#include "bench/folder/bench_folder.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "store/xlsx_store.h"

namespace tallyweave::bench {
namespace {

// The titles follow the cell indexes that DataRow fills, so the two must change together.
constexpr std::array<std::string_view, kFolderColumns> kHeader{
    "订单编号", "日期", "客户", "部门", "产品", "数量", "单价", "金额", "状态", "备注"};
constexpr std::array<std::string_view, 3> kRegions{"华东", "华北", "华南"};
constexpr std::array<std::string_view, 20> kSurnames{"王", "李", "张", "刘", "陈", "杨", "黄",
                                                     "赵", "吴", "周", "徐", "孙", "马", "朱",
                                                     "胡", "郭", "何", "高", "林", "罗"};
constexpr std::array<std::string_view, 20> kGivenNames{
    "伟", "芳", "娜", "敏", "静", "丽", "强", "磊",   "军",   "洋",
    "勇", "艳", "杰", "娟", "涛", "明", "超", "秀英", "桂英", "建华"};
constexpr std::array<std::string_view, 8> kDepartments{
    "销售一部", "销售二部", "大客户部", "电商部", "渠道部", "华南办", "华北办", "直营店"};
constexpr std::array<std::string_view, 10> kProducts{
    "螺丝 M4", "螺母 M6", "垫圈", "轴承 6204", "齿轮", "皮带", "链条", "弹簧", "法兰", "阀门 DN50"};
constexpr std::array<std::string_view, 3> kStates{"已付款", "未付款", "部分付款"};
constexpr std::array<std::string_view, 4> kRemarks{"加急", "客户自提", "含税", "月结"};
constexpr double kFirstMonth = 44927;  // 2023-01-01

// The SplitMix64 step: neighbouring serials give unrelated bits, and unsigned arithmetic wraps the
// same way on any platform.
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

host::Value Text(std::string_view text) { return host::Value(std::string(text)); }

// The row that a position of the folder holds: its own, or, for every fifth
// row, the earlier row it repeats.
struct RowKey {
  int workbook, sheet, row;
};
// Row 4 copies row 2 of its own sheet. Row 9 of workbook 1 copies row 8 of workbook 0, but in
// workbook 0 it copies its own row 7. A source row leaves 2 or 3 when divided by 5, so it is never
// itself a repeat and one lookup is enough.
RowKey Original(RowKey at) {
  if (at.row % 5 != 4) return at;
  if ((at.row / 5) % 2 == 0 || at.workbook == 0) return {at.workbook, at.sheet, at.row - 2};
  return {at.workbook - 1, at.sheet, at.row - 1};
}

embedded::RowData DataRow(const FolderShape& shape, RowKey key) {
  // Numbers the folder's rows without gaps, so distinct keys get distinct order numbers even where
  // the other cells agree. With 3 sheets of 10,000 rows, workbook 1, sheet 2, row 5 gives 50005
  // and the order number 000050006.
  const std::uint64_t serial =
      (static_cast<std::uint64_t>(key.workbook) * static_cast<std::uint64_t>(shape.sheets) +
       static_cast<std::uint64_t>(key.sheet)) *
          static_cast<std::uint64_t>(shape.rows) +
      static_cast<std::uint64_t>(key.row);
  const std::uint64_t h = Mix(serial);
  // The result is below `count`, so it can index a table directly.
  const auto pick = [&](int shift, std::size_t count) {
    return static_cast<std::size_t>((h >> shift) % count);
  };
  char id[24];
  std::snprintf(id, sizeof id, "%09llu", static_cast<unsigned long long>(serial + 1));
  const double quantity = static_cast<double>(1 + pick(0, 200));
  // 100 to 99,999 hundredths, so prices run from 1.00 to 999.99.
  const double price = static_cast<double>(100 + pick(8, 99'900)) / 100.0;
  const double amount = std::round(quantity * price * 100.0) / 100.0;
  // Workbook 1 starts at day 30 and adds 0 to 27 days.
  const double day = std::floor(key.workbook * 30.44) + static_cast<double>(pick(24, 28));

  embedded::RowData row;
  row.cells.resize(kFolderColumns);
  row.cells[0].value = host::Value(std::string(id));
  row.cells[1].value = host::Value(host::Date{kFirstMonth + day});
  row.cells[2].value = host::Value(std::string(kSurnames[pick(30, kSurnames.size())]) +
                                   std::string(kGivenNames[pick(35, kGivenNames.size())]));
  row.cells[3].value = Text(kDepartments[pick(40, kDepartments.size())]);
  row.cells[4].value = Text(kProducts[pick(44, kProducts.size())]);
  row.cells[5].value = host::Value(quantity);
  row.cells[6].value = host::Value(price);
  row.cells[7].value = host::Value(amount);
  row.cells[8].value = Text(kStates[pick(48, kStates.size())]);
  // About one row in five gets no remark; its tenth cell still exists from the resize.
  if (pick(52, 5) != 0) row.cells[9].value = Text(kRemarks[pick(56, kRemarks.size())]);
  return row;
}

embedded::SheetData SheetWithHeader(int sheet) {
  embedded::SheetData data;
  data.name = std::string(kRegions[static_cast<std::size_t>(sheet) % kRegions.size()]);
  // Keeps names unique once the regions run out: sheet index 3 becomes 华东4.
  if (sheet >= static_cast<int>(kRegions.size())) data.name += std::to_string(sheet + 1);
  embedded::RowData header;
  for (std::string_view title : kHeader) header.cells.push_back({Text(title)});
  data.rows.push_back(std::move(header));
  return data;
}

}  // namespace

std::string WorkbookName(int index) {
  char name[32];
  // Index 13 gives 2024-02.xlsx; the zero padding makes name order month order.
  std::snprintf(name, sizeof name, "%04d-%02d.xlsx", 2023 + index / 12, index % 12 + 1);
  return name;
}

embedded::BookData FolderWorkbook(const FolderShape& shape, int index) {
  embedded::BookData book;
  for (int s = 0; s < shape.sheets; ++s) {
    embedded::SheetData sheet = SheetWithHeader(s);
    sheet.rows.reserve(static_cast<std::size_t>(shape.rows) + 1);
    for (int r = 0; r < shape.rows; ++r) {
      // Resolving the position first makes a repeat equal its source in every cell, the order
      // number included.
      sheet.rows.push_back(DataRow(shape, Original({index, s, r})));
    }
    book.sheets.push_back(std::move(sheet));
  }
  return book;
}

embedded::BookData MergedWorkbook(const FolderShape& shape) {
  embedded::BookData book;
  for (int s = 0; s < shape.sheets; ++s) {
    embedded::SheetData sheet = SheetWithHeader(s);
    for (int w = 0; w < shape.workbooks; ++w) {
      for (int r = 0; r < shape.rows; ++r) {
        if (r % 5 != 4) sheet.rows.push_back(DataRow(shape, {w, s, r}));
      }
    }
    book.sheets.push_back(std::move(sheet));
  }
  return book;
}

void WriteFolder(const FolderShape& shape, const std::string& folder, int threads) {
  std::filesystem::create_directories(folder);
  std::atomic<int> next{0};
  std::vector<std::thread> writers;
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  for (int t = 0; t < std::max(1, threads); ++t) {
    writers.emplace_back([&] {
      store::XlsxStore store;
      // The atomic increment hands each index to one thread; after a failure no thread starts
      // another workbook.
      for (int i = next++; i < shape.workbooks && !failed; i = next++) {
        try {
          store.Save(FolderWorkbook(shape, i),
                     (std::filesystem::path(folder) / WorkbookName(i)).string());
        } catch (...) {
          // Only the first thread to set the flag stores its exception, so `failure` has a single
          // writer.
          if (!failed.exchange(true)) failure = std::current_exception();
        }
      }
    });
  }
  // Joining first makes `failure` safe to read below.
  for (std::thread& writer : writers) writer.join();
  if (failure) std::rethrow_exception(failure);
}

CellCensus CountCells(const embedded::BookData& book) {
  CellCensus census;
  std::unordered_set<std::string_view> texts;
  for (const auto& sheet : book.sheets) {
    for (const auto& row : sheet.rows) {
      for (const auto& cell : row.cells) {
        if (cell.value.is_empty()) continue;
        ++census.cells;
        // The insert succeeds only for a text's first occurrence, so repeats add no bytes.
        if (cell.value.is_text() && texts.insert(cell.value.text()).second) {
          census.distinct_text_bytes += cell.value.text().size();
        }
      }
    }
  }
  return census;
}

}  // namespace tallyweave::bench
