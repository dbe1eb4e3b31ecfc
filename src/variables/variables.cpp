// The variable master list joined to the definition rows of the groups, and
// the dispatch map derived from it.
#include "variables/variables.h"

#include <array>
#include <span>

#include "kit/exact_map.h"
#include "kit/registered_name.h"
#include "variables/builder.h"
#include "variables/catalogue.h"
#include "variables/internal.h"
#include "variables/measurement.h"
#include "variables/outputs.h"
#include "variables/relays.h"
#include "variables/service.h"
#include "variables/standard.h"

namespace qxr::variables {
namespace {

constexpr std::span<const VariableDef> kGroups[] = {
    kStandardVariables, kInternalVariables, kMeasurementVariables,
    kOutputVariables,   kRelayVariables,    kServiceVariables,
};

// Whether a variable has its row is kept apart from the row's address: an
// address compared with null is no constant expression in instrumented builds.
struct Joined {
  std::array<const VariableDef*, kCount> rows{};
  std::array<bool, kCount> has{};
  std::size_t rowCount = 0;
  std::string_view unregistered{};  // the first row naming no registered variable
  bool noTwice = true;        // no variable has two rows
  bool complete = true;       // every variable has its row
};

constexpr Joined join() {
  Joined j;
  constexpr kit::ExactMap<kCount> map(kVariableNames);
  for (auto group : kGroups) {
    for (const VariableDef& row : group) {
      ++j.rowCount;
      auto pos = map.find(row.name);
      if (!pos) {
        if (j.unregistered.empty()) j.unregistered = row.name;
        continue;
      }
      if (j.has[*pos]) j.noTwice = false;
      j.has[*pos] = true;
      j.rows[*pos] = &row;
    }
  }
  for (bool h : j.has)
    if (!h) j.complete = false;
  return j;
}

constexpr kit::ExactMap<kCount> kMap(kVariableNames);
constexpr Joined kJoined = join();

static_assert(kVariableNames.size() == kCount, "one name per variable of the description");
static_assert(kMap.unique(), "variable names are unique");
// Evaluated where the check stands, so that the compiler's note shows the name.
consteval std::string_view unregisteredRow() { return kJoined.unregistered; }
static_assert(kit::allRegistered(unregisteredRow()), "every definition row names a registered variable");
static_assert(kJoined.noTwice, "no variable is defined twice");
static_assert(kJoined.complete, "every registered variable has its definition row");

}  // namespace

std::string_view name(std::size_t index) { return kVariableNames[index]; }
std::optional<std::size_t> find(std::string_view n) { return kMap.find(n); }
bool defined(std::size_t index) { return kJoined.has[index]; }

void build(const kit::Request& rq, std::size_t index, const host::Ptr<host::VariableItem>& obj) {
  build(rq, *kJoined.rows[index], obj);
}

void validity(const kit::Request& rq, std::size_t index, const host::Ptr<host::VariableItem>& obj) {
  applyValidity(rq, *kJoined.rows[index], obj);
}

}  // namespace qxr::variables
