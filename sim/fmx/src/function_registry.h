// The process-wide table of functions plug-ins register, looked up by name without regard to case.
// Any thread; the table has a lock of its own, taken last (an FM_ operation registers under its object
// locks). Callers get copies of entries and call callbacks without any lock.
#ifndef FMSIM_FUNCTION_REGISTRY_H
#define FMSIM_FUNCTION_REGISTRY_H

#include <optional>
#include <string_view>
#include <vector>

#include "fmsim/calculation.h"

namespace fmsim {

// Replaces an earlier function of the same name (in its place) or adds the function at the end.
void registerFunction(RegisteredFunction function);
std::optional<RegisteredFunction> findFunction(std::u16string_view name);

}  // namespace fmsim

#endif  // FMSIM_FUNCTION_REGISTRY_H
