// tallyweave: the add-in's commands on workbook files, from a shell.

#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "store/xlsx_store.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  tallyweave::cli::Console console{std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) == 1,
                                   isatty(STDERR_FILENO) == 1};
  return tallyweave::cli::Main(arguments, std::make_shared<tallyweave::store::XlsxStore>(),
                               console);
}
