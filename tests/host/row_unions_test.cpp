#include "host/row_unions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tallyweave::host {
namespace {

TEST(WholeRowUnionsTest, OneAreaPerRowOrPerRunTopToBottomWithinAnAddress) {
  EXPECT_EQ(WholeRowUnions({9, 3, 5, 4}, false), (std::vector<std::string>{"3:3,4:4,5:5,9:9"}));
  EXPECT_EQ(WholeRowUnions({9, 3, 5, 4, 10}, true), (std::vector<std::string>{"3:5,9:10"}));
  EXPECT_TRUE(WholeRowUnions({}, false).empty());
}

// Every address fits the host's limit, the lowest rows come first, and
// together they name each row once.
TEST(WholeRowUnionsTest, LongBatchesComeInAddressesOfAtMost255CharactersFromTheBottomUp) {
  std::vector<int> rows;
  for (int r = 2; r <= 20'000; r += 2) rows.push_back(r);
  for (const bool join : {false, true}) {
    SCOPED_TRACE(join);
    const std::vector<std::string> unions = WholeRowUnions(rows, join);
    ASSERT_GT(unions.size(), 1u);
    std::vector<int> named;
    int previous_top = 1'048'577;
    for (const std::string& address : unions) {
      EXPECT_LE(address.size(), kMaxAddressLength);
      if (&address != &unions.back()) {
        EXPECT_GT(address.size(), kMaxAddressLength - 12) << "filled up: " << address;
      }
      const std::size_t top = address.find(':');
      const int first = std::stoi(address.substr(0, top));
      EXPECT_LT(first, previous_top) << address;
      size_t at = 0;
      std::vector<int> here;
      while (at < address.size()) {
        const size_t comma = address.find(',', at);
        const std::string area =
            address.substr(at, comma == std::string::npos ? comma : comma - at);
        const int a = std::stoi(area.substr(0, area.find(':')));
        const int b = std::stoi(area.substr(area.find(':') + 1));
        EXPECT_EQ(a, b) << "no two of these rows are adjacent";
        here.push_back(a);
        at = comma == std::string::npos ? address.size() : comma + 1;
      }
      EXPECT_TRUE(std::is_sorted(here.begin(), here.end())) << address;
      EXPECT_LT(here.back(), previous_top);
      previous_top = here.front();
      named.insert(named.end(), here.begin(), here.end());
    }
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, rows);
  }
}

}  // namespace
}  // namespace tallyweave::host
