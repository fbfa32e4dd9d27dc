/*
 * Repeats a number box until the answer is zero or more or the user cancels; a failing box ends
 * the loop with its error.
 */
#include "commands/shared/header_prompt.h"

#include <variant>

namespace tallyweave::commands::shared {

std::optional<int> AskHeaderCount(host::Application& app, const HeaderPrompt& texts) {
  host::InputBoxRequest request{texts.prompt, texts.title, host::Value(texts.offered), 1};
  for (;;) {
    const host::InputAnswer answer = app.InputBox(request);
    if (host::IsCancel(answer)) return std::nullopt;
    const double* number = std::get_if<double>(&answer);
    if (number == nullptr) {
      throw host::HostError(host::ErrorKind::kTypeMismatch, "the header count is not a number");
    }
    // Tested before the conversion to a whole number, so -0.5 is asked again.
    if (*number >= 0) return host::WholeNumber(*number);
    request = {texts.repeated_prompt, texts.title, host::Value(texts.offered_again), 1};
  }
}

}  // namespace tallyweave::commands::shared
