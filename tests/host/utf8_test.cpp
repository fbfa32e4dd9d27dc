#include "host/utf8.h"

#include <gtest/gtest.h>

namespace tallyweave::host {
namespace {

TEST(Utf8, CountsAndRoundTripsCodePoints) {
  const struct {
    const char* text;
    size_t count;
  } cases[] = {{"", 0}, {"Sheet1", 6}, {"合并表", 3}, {"a张b", 3}, {"\xF0\x9F\x98\x80", 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(CodePointCount(c.text), c.count) << c.text;
    EXPECT_EQ(EncodeUtf8(DecodeUtf8(c.text)), c.text);
  }
  EXPECT_EQ(DecodeUtf8("合"), std::u32string(1, U'\u5408'));
  // A stray byte counts as one character and does not swallow its neighbours.
  EXPECT_EQ(CodePointCount("a\xFF"
                           "b"),
            3u);
  EXPECT_EQ(CodePointCount("\xE5\x90"), 2u);
}

TEST(Utf8, ByteOrderIsCodePointOrder) {
  // Comparing UTF-8 bytes orders texts as their code points do.
  EXPECT_LT(std::string("z"), std::string("é"));
  EXPECT_LT(DecodeUtf8("z"), DecodeUtf8("é"));
  EXPECT_LT(std::string("\uFFFF"), std::string("\U0001F600"));
}

}  // namespace
}  // namespace tallyweave::host
