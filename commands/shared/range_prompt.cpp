/*
 * Turns input-box answers into a range, or into a sheet name and address that can be looked up
 * again later.
 */
#include "commands/shared/range_prompt.h"

#include <variant>

#include "host/skip_on_error.h"

namespace tallyweave::commands::shared {

host::RangePtr PickedRange(const host::InputAnswer& answer) {
  const host::RangePtr* range = std::get_if<host::RangePtr>(&answer);
  return range ? *range : nullptr;
}

std::optional<ResultTarget> AskResultTarget(host::Application& app, std::string_view prompt,
                                            std::string_view title) {
  // Starts as a cancel, so a refused prompt also ends with none.
  host::InputAnswer answer = false;
  skip::Assign(answer, [&] {
    return app.InputBox({std::string(prompt), std::string(title), std::nullopt, kRangeInput});
  });
  const host::RangePtr target = PickedRange(answer);
  if (!target) return std::nullopt;
  ResultTarget result;
  // Two separate steps: when one is refused, its field keeps its initial value and the result is
  // still returned.
  skip::Assign(result.sheet, [&] { return target->Parent()->Name(); });
  skip::Assign(result.address, [&] { return target->Address(); });
  return result;
}

}  // namespace tallyweave::commands::shared
