// The .xlsx store's speed on a folder of workbooks, with its floor and a peer
// side by side from one run:
//   store_bench [FOLDER] [FILES] [ROWS]      (defaults: a temporary folder, 40, 10000)
// writes FILES workbooks of 3 sheets by ROWS rows by 10 columns, then reports
// rows per second for saving one, for inflating and parsing their sheet XML
// alone (the floor: the same libraries doing nothing else), for loading them
// with the store on one thread and on all cores, and for openpyxl's read-only
// pass over the same folder; and the memory of a loaded workbook per cell.

#include <malloc.h>

#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "store/internal.h"
#include "store/xlsx_store.h"

namespace {

using namespace tallyweave;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

embedded::BookData MakeBook(int rows) {
  embedded::BookData book;
  for (int s = 0; s < 3; ++s) {
    embedded::SheetData sheet;
    sheet.name = "Sheet" + std::to_string(s + 1);
    sheet.rows.resize(rows);
    for (int r = 0; r < rows; ++r) {
      auto& cells = sheet.rows[r].cells;
      cells.reserve(10);
      for (int c = 0; c < 10; ++c) {
        embedded::CellData cell;
        if (c % 3 == 0) {
          cell.value = host::Value("item " + std::to_string((r * 7 + c) % 5000));
        } else {
          cell.value = host::Value(r * 10.0 + c + 0.25);
        }
        cells.push_back(std::move(cell));
      }
    }
    book.sheets.push_back(std::move(sheet));
  }
  return book;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Bytes the allocator has handed out and not taken back.
double HeapInUse() { return static_cast<double>(mallinfo2().uordblks); }

}  // namespace

int main(int argc, char** argv) {
  fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "store_bench";
  int files = argc > 2 ? std::atoi(argv[2]) : 40;
  int rows = argc > 3 ? std::atoi(argv[3]) : 10000;
  fs::create_directories(folder);
  double total_rows = 3.0 * rows * files;
  store::XlsxStore store;

  embedded::BookData book = MakeBook(rows);
  auto start = Clock::now();
  store.Save(book, (folder / "book1.xlsx").string());
  double save = Seconds(start);
  for (int i = 2; i <= files; ++i) {
    fs::copy_file(folder / "book1.xlsx", folder / ("book" + std::to_string(i) + ".xlsx"),
                  fs::copy_options::overwrite_existing);
  }
  std::vector<fs::path> paths;
  for (int i = 1; i <= files; ++i) paths.push_back(folder / ("book" + std::to_string(i) + ".xlsx"));

  // The floor: inflate every part, parse the sheets' XML, nothing else.
  start = Clock::now();
  std::size_t xml_bytes = 0;
  for (const fs::path& path : paths) {
    std::string bytes = ReadFile(path);
    store::detail::Budget unlimited(~std::uint64_t{0}, path.string());
    auto parts = store::detail::ReadPackage(bytes, path.string(), {}, unlimited);
    for (auto& [key, part] : parts) {
      if (key.rfind("xl/worksheets/", 0) != 0) continue;
      xml_bytes += part.data.size();
      pugi::xml_document doc;
      doc.load_buffer_inplace(part.data.data(), part.data.size());
    }
  }
  double floor = Seconds(start);

  start = Clock::now();
  for (const fs::path& path : paths) store.Load(path.string());
  double one = Seconds(start);

  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<std::size_t> next{0};
  start = Clock::now();
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < cores; ++t) {
    threads.emplace_back([&] {
      for (std::size_t i = next++; i < paths.size(); i = next++) store.Load(paths[i].string());
    });
  }
  for (std::thread& thread : threads) thread.join();
  double all = Seconds(start);

  // Memory of one loaded workbook, beyond its distinct texts.
  book = {};
  double before = HeapInUse();
  embedded::BookData loaded = store.Load(paths[0].string());
  double after = HeapInUse();
  std::size_t cells = 0;
  std::unordered_set<std::string> texts;
  for (const auto& sheet : loaded.sheets) {
    for (const auto& row : sheet.rows) {
      for (const auto& cell : row.cells) {
        if (cell.value.is_empty()) continue;
        ++cells;
        if (cell.value.is_text()) texts.insert(cell.value.text());
      }
    }
  }
  std::size_t text_bytes = 0;
  for (const std::string& text : texts) text_bytes += text.size();
  double per_cell = (after - before - static_cast<double>(text_bytes)) /
                    static_cast<double>(std::max<std::size_t>(cells, 1));

  double python = -1;
  if (std::getenv("STORE_BENCH_NO_OPENPYXL") == nullptr) {
    std::string command =
        "/usr/bin/python3 -c \"import glob, openpyxl, sys\n"
        "for p in sorted(glob.glob(sys.argv[1] + '/book*.xlsx')):\n"
        "    b = openpyxl.load_workbook(p, read_only=True)\n"
        "    for ws in b.worksheets:\n"
        "        for row in ws.iter_rows(values_only=True): pass\n"
        "    b.close()\" '" +
        folder.string() + "'";
    start = Clock::now();
    if (std::system(command.c_str()) == 0) python = Seconds(start);
  }

  std::printf("%d workbooks x 3 sheets x %d rows x 10 columns, %.0f MB of sheet XML\n", files, rows,
              static_cast<double>(xml_bytes) / 1e6);
  std::printf("%-34s %9s %14s\n", "", "seconds", "rows/s");
  auto line = [](const char* what, double seconds, double count) {
    std::printf("%-34s %9.2f %14.0f\n", what, seconds, count / seconds);
  };
  line("save one workbook", save, 3.0 * rows);
  line("floor: inflate + parse, 1 thread", floor, total_rows);
  line("store load, 1 thread", one, total_rows);
  std::string label = "store load, " + std::to_string(cores) + " threads";
  line(label.c_str(), all, total_rows);
  if (python > 0) line("openpyxl read-only", python, total_rows);
  std::printf("store / floor, 1 thread: %.2f\n", one / floor);
  if (python > 0) std::printf("openpyxl / store on all cores: %.1f\n", python / all);
  std::printf("memory per non-empty cell beyond distinct texts: %.0f bytes\n", per_cell);
  return 0;
}
