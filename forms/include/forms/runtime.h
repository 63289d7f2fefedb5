// Services of the forms run-time that belong to no control: random numbers
// and the run-time error report.
#pragma once

#include <functional>
#include <string>

namespace forms {

// Reseeds the generator from the platform's clock (the simulated clock on the
// simulated desktop, so a replay is repeatable).
void Randomize();
// A uniform single-precision number with 0 <= r < 1.
float Rnd();

// Shows a message box reporting a run-time error. The toolkit installs how it
// is shown; until then the report goes to standard error.
void ReportRunTimeError(const std::string& message);
void SetRunTimeErrorReporter(std::function<void(const std::string&)> reporter);

}  // namespace forms
