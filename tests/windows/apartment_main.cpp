// The entry point of the Windows test programs that need nothing but
// GoogleTest in a single-threaded apartment, as the add-in runs in Excel's.

#include "tests/windows/windows_first.h"

#include <gtest/gtest.h>
#include <objbase.h>

int wmain(int argc, wchar_t** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;
  const int result = RUN_ALL_TESTS();
  CoUninitialize();
  return result;
}
