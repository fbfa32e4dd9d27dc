#include "tests/windows/check.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "tests/windows/windows_first.h"

namespace tallyweave::wintest {
namespace {

int failures = 0;

struct Case {
  std::string name;
  std::function<void()> body;
};

std::vector<Case>& Cases() {
  static std::vector<Case> cases;
  return cases;
}

}  // namespace

void Print(const std::string& utf8) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

std::string Visible(const std::string& text) {
  std::string shown;
  for (char c : text) {
    switch (c) {
      case '\r':
        shown += "\\r";
        break;
      case '\n':
        shown += "\\n";
        break;
      case '\t':
        shown += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
          shown += hex;
        } else {
          shown += c;
        }
    }
  }
  return shown;
}

std::string HresultText(long hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

void Fail(const char* file, int line, const std::string& message) {
  ++failures;
  Print(std::string("    FAILED ") + file + ":" + std::to_string(line) + ": " + message + "\n");
}

int Failures() { return failures; }

void AddCase(std::string name, std::function<void()> body) {
  Cases().push_back({std::move(name), std::move(body)});
}

int RunCases(const std::string& only) {
  int failed_cases = 0;
  int ran = 0;
  for (const Case& c : Cases()) {
    if (!only.empty() && c.name.find(only) == std::string::npos) continue;
    ++ran;
    const int before = failures;
    Print("[ RUN  ] " + c.name + "\n");
    try {
      c.body();
    } catch (const std::exception& error) {
      Fail(__FILE__, __LINE__, std::string("exception: ") + error.what());
    } catch (...) {
      Fail(__FILE__, __LINE__, "an exception of unknown type");
    }
    if (failures == before) {
      Print("[  OK  ] " + c.name + "\n");
    } else {
      ++failed_cases;
      Print("[ FAIL ] " + c.name + "\n");
    }
  }
  Print(std::to_string(ran) + " cases, " + std::to_string(failed_cases) + " failed\n");
  return ran == 0 || failed_cases != 0 ? 1 : 0;
}

}  // namespace tallyweave::wintest
