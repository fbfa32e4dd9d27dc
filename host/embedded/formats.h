#pragma once

// Cell formats are kept once per workbook and cells refer to them by index
// (BookData::formats). The table finds the index of a format, adding it when
// the workbook does not hold it yet, so that a format applied to a million
// cells is stored once.

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/embedded/model.h"

namespace tallyweave::embedded {

// Equal formats hash alike, for tables keyed by format.
struct FormatHash {
  std::size_t operator()(const Format& format) const;
};

class FormatTable {
 public:
  // The index of `format` in `formats`, which must be the one list this table
  // serves. The default format is always 0.
  std::uint32_t Intern(std::vector<Format>& formats, const Format& format);

  // Whether format `index` of that list shows its numbers as currency, and
  // whether any of its formats does (a workbook without any reads no amount).
  bool IsCurrency(const std::vector<Format>& formats, std::uint32_t index);
  bool AnyCurrency(const std::vector<Format>& formats);

 private:
  void Classify(const std::vector<Format>& formats);

  // Formats of the list not yet indexed are taken in on the next call, so a
  // list read by a store is indexed lazily.
  std::unordered_multimap<std::size_t, std::uint32_t> index_;
  std::size_t indexed_ = 0;
  // The same for the currency question, asked of the formats in order.
  std::vector<bool> currency_;
  bool any_currency_ = false;
};

// A number format that shows a currency symbol: a currency or accounting
// format, whose numbers the host hands out as currency. The symbol may stand
// bare, escaped, quoted ("¥"#,##0.00) or in a locale tag ([$€-407]); a locale
// tag without a symbol ([$-804]) is none.
bool IsCurrencyFormat(std::string_view number_format);

// The format the host gives a cell of the General format when a currency
// amount is written to it.
inline constexpr std::string_view kCurrencyNumberFormat = "\"¥\"#,##0.00;\"¥\"\\-#,##0.00";

// Borders.LineStyle on one format: every edge of the cell, continuous (with
// the weight and colour the edge has, thin and automatic when it had none),
// or none.
Format WithLineStyle(Format format, int line_style);

}  // namespace tallyweave::embedded
