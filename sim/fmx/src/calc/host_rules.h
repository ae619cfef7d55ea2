// Which registered functions each FileMaker application calls, by the rules a function's flags carry.
// Used by the engine before it calls a function; any thread.
#ifndef FMSIM_CALC_HOST_RULES_H
#define FMSIM_CALC_HOST_RULES_H

#include <cstdint>
#include <optional>
#include <string>

#include "fmsim/calculation.h"

namespace fmsim::calc {

// Why the application `appType` does not call `function` (one line naming the function, its flags and
// the flag it lacks), or nothing when it calls it.
std::optional<std::string> hostRefusal(const RegisteredFunction& function, uint8_t appType);

}  // namespace fmsim::calc

#endif  // FMSIM_CALC_HOST_RULES_H
