// tallyweave: the add-in's commands on workbook files, from a shell.

#include <unistd.h>

#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "store/xlsx_store.h"

int main(int argc, char** argv) {
  // Main tells what a command fails with; this is for what fails around it.
  try {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    tallyweave::cli::Console console{std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) == 1,
                                     isatty(STDERR_FILENO) == 1};
    return tallyweave::cli::Main(arguments, std::make_shared<tallyweave::store::XlsxStore>(),
                                 console);
  } catch (const std::bad_alloc&) {
    std::cerr << "tallyweave: 内存不足，运行已停止\n未写入任何文件。\n";
  } catch (const std::exception& error) {
    std::cerr << "tallyweave: 内部错误（" << error.what() << "），运行已停止\n未写入任何文件。\n";
  } catch (...) {
    std::cerr << "tallyweave: 内部错误（未知异常），运行已停止\n未写入任何文件。\n";
  }
  return 1;
}
