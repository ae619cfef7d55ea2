#include "function_registry.h"

#include <mutex>
#include <unordered_map>

#include "objects.h"
#include "value_model.h"

namespace fmsim {
namespace {

struct FunctionTable {
  std::mutex mutex;
  std::vector<RegisteredFunction> functions;
  std::unordered_map<std::u16string, size_t> indexByFoldedName;
};

FunctionTable& functionTable() {
  static FunctionTable* instance = new FunctionTable();
  return *instance;
}

}  // namespace

void registerFunction(RegisteredFunction function) {
  FunctionTable& t = functionTable();
  std::lock_guard lock(t.mutex);
  std::u16string key = upperText(function.name);
  auto found = t.indexByFoldedName.find(key);
  if (found != t.indexByFoldedName.end()) {
    t.functions[found->second] = std::move(function);
    return;
  }
  t.functions.push_back(std::move(function));
  try {
    t.indexByFoldedName.emplace(std::move(key), t.functions.size() - 1);
  } catch (...) {
    t.functions.pop_back();
    throw;
  }
}

std::optional<RegisteredFunction> findFunction(std::u16string_view name) {
  FunctionTable& t = functionTable();
  std::u16string key = upperText(name);
  std::lock_guard lock(t.mutex);
  auto found = t.indexByFoldedName.find(key);
  if (found == t.indexByFoldedName.end()) return std::nullopt;
  return t.functions[found->second];
}

std::vector<RegisteredFunction> registeredFunctions() {
  FunctionTable& t = functionTable();
  std::lock_guard lock(t.mutex);
  return t.functions;
}

void clearRegisteredFunctions() {
  FunctionTable& t = functionTable();
  std::lock_guard lock(t.mutex);
  t.functions.clear();
  t.indexByFoldedName.clear();
}

}  // namespace fmsim
