// Writes the benchmark folder:
//   make_bench_folder FOLDER [WORKBOOKS [ROWS]]     (defaults: 40 workbooks, 10,000 rows)
// FOLDER is made if missing; workbooks already there are written over.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "bench/folder/bench_folder.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s FOLDER [WORKBOOKS [ROWS]]\n", argv[0]);
    return 2;
  }
  tallyweave::bench::FolderShape shape;
  if (argc > 2) shape.workbooks = std::atoi(argv[2]);
  if (argc > 3) shape.rows = std::atoi(argv[3]);
  if (shape.workbooks < 1 || shape.rows < 1) {
    std::fprintf(stderr, "WORKBOOKS and ROWS must be positive\n");
    return 2;
  }
  const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 4, 1u, 4u));
  try {
    tallyweave::bench::WriteFolder(shape, argv[1], threads);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
