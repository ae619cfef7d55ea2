#include "function_registry.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "objects.h"
#include "value_model.h"

namespace fmsim {
namespace {

// The functions at one moment. Never changed once published: a registration publishes a new one.
struct Functions {
  std::vector<RegisteredFunction> list;
  std::unordered_map<std::u16string, size_t> indexByFoldedName;
};

// Functions are registered at a plug-in's start and looked up by every calculation that names one, on
// any host thread. So lookups take no lock: each thread keeps the table it saw last and takes the new
// one under the lock only when the version says it changed.
struct FunctionTable {
  std::mutex mutex;
  std::shared_ptr<const Functions> current = std::make_shared<const Functions>();
  std::atomic<uint64_t> version{1};
};

FunctionTable& functionTable() {
  static FunctionTable* instance = new FunctionTable();
  return *instance;
}

struct SeenFunctions {
  uint64_t version = 0;
  std::shared_ptr<const Functions> functions;
};
thread_local SeenFunctions tSeen;

const Functions& latestFunctions() {
  FunctionTable& t = functionTable();
  SeenFunctions& seen = tSeen;
  if (seen.version != t.version.load(std::memory_order_acquire)) {
    std::lock_guard lock(t.mutex);
    seen.functions = t.current;
    seen.version = t.version.load(std::memory_order_relaxed);
  }
  return *seen.functions;
}

// Replaces the table under its lock.
void publishLocked(FunctionTable& t, std::shared_ptr<const Functions> functions) {
  t.current = std::move(functions);
  t.version.fetch_add(1, std::memory_order_release);
}

}  // namespace

void registerFunction(RegisteredFunction function) {
  FunctionTable& t = functionTable();
  std::lock_guard lock(t.mutex);
  auto next = std::make_shared<Functions>(*t.current);
  std::u16string key = upperText(function.name);
  auto found = next->indexByFoldedName.find(key);
  if (found != next->indexByFoldedName.end()) {
    next->list[found->second] = std::move(function);
  } else {
    next->list.push_back(std::move(function));
    next->indexByFoldedName.emplace(std::move(key), next->list.size() - 1);
  }
  publishLocked(t, std::move(next));
}

std::optional<RegisteredFunction> findFunction(std::u16string_view name) {
  const Functions& functions = latestFunctions();
  auto found = functions.indexByFoldedName.find(upperText(name));
  if (found == functions.indexByFoldedName.end()) return std::nullopt;
  return functions.list[found->second];
}

std::vector<RegisteredFunction> registeredFunctions() {
  return latestFunctions().list;
}

void clearRegisteredFunctions() {
  FunctionTable& t = functionTable();
  std::lock_guard lock(t.mutex);
  publishLocked(t, std::make_shared<const Functions>());
}

}  // namespace fmsim
