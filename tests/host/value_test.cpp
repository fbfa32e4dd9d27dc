#include "host/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "host/host_error.h"
#include "tests/support/expect_host_error.h"

namespace tallyweave::host {
namespace {

TEST(NumberText, PlainDecimalUpToFifteenSignificantDigits) {
  const struct {
    double number;
    const char* text;
  } cases[] = {
      {123, "123"},
      {0.1 + 0.2, "0.3"},
      {-1.5, "-1.5"},
      {0, "0"},
      {-0.0, "0"},
      {1e14, "100000000000000"},
      {123456789012345, "123456789012345"},
      {1234567890123456, "1.23456789012346E+15"},
      {1e15, "1E+15"},
      {2.5e20, "2.5E+20"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {1.5e-7, "1.5E-07"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {100.25, "100.25"},
      {999999999999999.9, "1E+15"},
      {999999999999999, "999999999999999"},
      {-123456789012345, "-123456789012345"},
      {-1e15, "-1E+15"},
      {1e20, "1E+20"},
      {-7, "-7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberText(c.number), c.text) << c.number;
  }
  EXPECT_THROW(NumberText(std::numeric_limits<double>::infinity()), HostError);
}

TEST(TextOf, EveryKind) {
  EXPECT_EQ(TextOf(Value()), "");
  EXPECT_EQ(TextOf(Value(42)), "42");
  EXPECT_EQ(TextOf(Value(" ab ")), " ab ");
  EXPECT_EQ(TextOf(Value("张三")), "张三");
  EXPECT_EQ(TextOf(Value(true)), "TRUE");
  EXPECT_EQ(TextOf(Value(false)), "FALSE");
  // The host's calendar counts a 1900-02-29; later days are days since 1899-12-30.
  EXPECT_EQ(TextOf(Value(Date{1})), "1900/1/1");
  EXPECT_EQ(TextOf(Value(Date{59})), "1900/2/28");
  EXPECT_EQ(TextOf(Value(Date{60})), "1900/2/29");
  EXPECT_EQ(TextOf(Value(Date{61})), "1900/3/1");
  EXPECT_EQ(TextOf(Value(Date{45292})), "2024/1/1");
  EXPECT_EQ(TextOf(Value(Date{45292.75})), "2024/1/1 18:00:00");
  EXPECT_EQ(TextOf(Value(Date{0.5})), "12:00:00");
  EXPECT_EQ(TextOf(Value(Date{45292 + (9 * 3600 + 5 * 60 + 7) / 86400.0})), "2024/1/1 9:05:07");
  EXPECT_EQ(TextOf(Value(Date{0})), "0:00:00");
  EXPECT_EQ(TextOf(Value(Date{45292.99999999})), "2024/1/2");  // rounds to the second
}

TEST(TextOf, AnErrorValueHasNone) {
  for (CellError error :
       {CellError::kNull, CellError::kDiv0, CellError::kValue, CellError::kRef, CellError::kName,
        CellError::kNum, CellError::kNA, CellError::kSpill, CellError::kBusy}) {
    EXPECT_HOST_ERROR(TextOf(Value(error)), ErrorKind::kTypeMismatch, "") << CellErrorText(error);
  }
}

TEST(CellErrorText, EachErrorHasItsOwnText) {
  const struct {
    CellError error;
    const char* text;
  } cases[] = {
      {CellError::kNull, "#NULL!"},       {CellError::kDiv0, "#DIV/0!"},
      {CellError::kValue, "#VALUE!"},     {CellError::kRef, "#REF!"},
      {CellError::kName, "#NAME?"},       {CellError::kNum, "#NUM!"},
      {CellError::kNA, "#N/A"},           {CellError::kGettingData, "#GETTING_DATA"},
      {CellError::kSpill, "#SPILL!"},     {CellError::kConnect, "#CONNECT!"},
      {CellError::kBlocked, "#BLOCKED!"}, {CellError::kUnknown, "#UNKNOWN!"},
      {CellError::kField, "#FIELD!"},     {CellError::kCalc, "#CALC!"},
      {CellError::kBusy, "#BUSY!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CellErrorText(c.error), c.text);
    EXPECT_EQ(CellErrorFromText(c.text), c.error) << c.text;
  }
  for (const char* text : {"#n/a", "#SPILL", "#PYTHON!", "#", ""}) {
    EXPECT_FALSE(CellErrorFromText(text)) << text;
  }
}

TEST(Currency, IsANumberToEveryRuleButKeepsItsType) {
  const Value amount(Currency{1234.5});
  EXPECT_TRUE(amount.is_number());
  EXPECT_EQ(amount.kind(), Value::Kind::kNumber);
  EXPECT_TRUE(amount.is_currency());
  EXPECT_FALSE(Value(1234.5).is_currency());
  EXPECT_EQ(amount.number(), 1234.5);
  EXPECT_EQ(TextOf(amount), "1234.5");
  EXPECT_EQ(TextOf(Value(Currency{-0.0001})), "-0.0001");
  EXPECT_EQ(AsAddend(amount), 1234.5);
  EXPECT_TRUE(IsNumber(amount));
  // The same amount as a plain number is another value: a copy that lost
  // the currency type is seen.
  EXPECT_NE(amount, Value(1234.5));
  EXPECT_EQ(amount, Value(Currency{1234.5}));
  EXPECT_EQ(DebugText(amount), "currency 1234.5");
}

TEST(SharedText, IsATextToEveryRuleAndHeldOnce) {
  const Value shared = Value::Shared(std::make_shared<const std::string>("0012 件"));
  EXPECT_TRUE(shared.is_text());
  EXPECT_EQ(shared.kind(), Value::Kind::kText);
  EXPECT_TRUE(shared.is_shared_text());
  EXPECT_FALSE(Value("0012 件").is_shared_text());
  EXPECT_EQ(shared.text(), "0012 件");
  // Equal to the same text held alone, whichever side; unequal to another.
  EXPECT_EQ(shared, Value("0012 件"));
  EXPECT_EQ(Value("0012 件"), shared);
  EXPECT_NE(shared, Value("0012"));
  EXPECT_NE(shared, Value(12.0));
  EXPECT_EQ(TextOf(shared), "0012 件");
  EXPECT_EQ(LeadingNumber(shared.text()), 12);
  EXPECT_EQ(DebugText(shared), DebugText(Value("0012 件")));
  // A copy holds the same string, not a copy of it.
  const Value copy = shared;
  EXPECT_EQ(&copy.text(), &shared.text());
}

TEST(LeadingNumber, ReadsTheNumberATextBeginsWith) {
  const struct {
    const char* text;
    double number;
  } cases[] = {
      {"14.0", 14},
      {"11.0", 11},
      {"16.0.17928", 16},
      {"  9.0", 9},
      {"12 units", 12},
      {"12units", 12},
      {"-3.5kg", -3.5},
      {"+7", 7},
      {".5", 0.5},
      {"5.", 5},
      {"1 2 3", 123},
      {"\t- 4", -4},
      {"1.5E+20x", 1.5e20},
      {"2e3", 2000},
      {"2D2", 200},
      {"3e", 3},
      {"3e+", 3},
      {"1.2.3", 1.2},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {".", 0},
      {"合计", 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(LeadingNumber(c.text), c.number) << '"' << c.text << '"';
  }
  EXPECT_THROW(LeadingNumber("1e999"), HostError);
}

TEST(NumberFromText, OnlyTextThatIsANumberAsAWhole) {
  const struct {
    const char* text;
    std::optional<double> number;
  } cases[] = {
      {"12", 12.0},     {" 12 ", 12.0},    {"-0.5", -0.5}, {"+3", 3.0},
      {"1E3", 1000.0},  {"1.5e-2", 0.015}, {".5", 0.5},    {"0.00", 0.0},
      {"12 units", {}}, {"", {}},          {" ", {}},      {"1e", {}},
      {"--1", {}},      {"1.2.3", {}},     {"abc", {}},    {"1 2", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberFromText(c.text), c.number) << '"' << c.text << '"';
  }
}

TEST(AsAddend, CoercesWhatAnAdditionAccepts) {
  EXPECT_EQ(AsAddend(Value()), 0.0);
  EXPECT_EQ(AsAddend(Value(2.5)), 2.5);
  EXPECT_EQ(AsAddend(Value(Date{10})), 10.0);
  EXPECT_EQ(AsAddend(Value("12")), 12.0);
  EXPECT_EQ(AsAddend(Value(true)), -1.0);
  EXPECT_EQ(AsAddend(Value(false)), 0.0);
  EXPECT_EQ(AsAddend(Value("合计")), std::nullopt);
  EXPECT_EQ(AsAddend(Value("")), std::nullopt);
  EXPECT_EQ(AsAddend(Value(CellError::kDiv0)), std::nullopt);
}

TEST(IsNumber, NumbersAndDatesOnly) {
  EXPECT_TRUE(IsNumber(Value(0)));
  EXPECT_TRUE(IsNumber(Value(Date{45000})));
  EXPECT_FALSE(IsNumber(Value("5")));
  EXPECT_FALSE(IsNumber(Value(true)));
  EXPECT_FALSE(IsNumber(Value()));
  EXPECT_FALSE(IsNumber(Value(CellError::kNA)));
}

TEST(WholeNumber, NearestWithHalvesToTheEvenNeighbour) {
  const struct {
    double number;
    int whole;
  } cases[] = {{0, 0},
               {2.4, 2},
               {2.6, 3},
               {0.5, 0},
               {1.5, 2},
               {2.5, 2},
               {3.5, 4},
               {-0.5, 0},
               {-1.5, -2},
               {-2.5, -2},
               {-2.6, -3},
               {1e9, 1000000000},
               {2147483647.4, 2147483647},
               {-2147483648.0, -2147483648}};
  for (const auto& c : cases) EXPECT_EQ(WholeNumber(c.number), c.whole) << c.number;
  for (double beyond : {2147483648.0, -2147483649.0, 1e300, std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_HOST_ERROR(WholeNumber(beyond), ErrorKind::kOverflow, "") << beyond;
  }
}

TEST(Value, KindsAreDistinct) {
  // The number 5 and the text "5", 0 and false, empty and "" are different values.
  EXPECT_NE(Value(5), Value("5"));
  EXPECT_NE(Value(0), Value(false));
  EXPECT_NE(Value(), Value(""));
  EXPECT_NE(Value(Date{5}), Value(5));
  EXPECT_EQ(Value(5), Value(5.0));
}

TEST(Grid, CountsFromOne) {
  Grid grid(2, 3);
  grid(1, 1) = "a";
  grid(2, 3) = 9;
  EXPECT_EQ(grid.rows(), 2);
  EXPECT_EQ(grid.columns(), 3);
  EXPECT_EQ(grid(1, 1), Value("a"));
  EXPECT_EQ(grid(2, 3), Value(9));
  EXPECT_TRUE(grid(1, 2).is_empty());
}

}  // namespace
}  // namespace tallyweave::host
