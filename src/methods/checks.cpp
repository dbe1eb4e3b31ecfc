// Build-time checks of the method rows against the families they name: the
// variables a row writes, and the parameter each post-edit send writes.
#include <algorithm>
#include <string_view>

#include "commands/parameter_access.h"
#include "containers/array_rows.h"
#include "methods/catalogue.h"
#include "variables/catalogue.h"

namespace qxr::methods {
namespace {

constexpr bool writesVariables(const MethodDef& m) { return m.variable.empty() || variables::isVariable(m.variable); }
static_assert(std::all_of(kMethods.begin(), kMethods.end(), writesVariables),
              "the variable a method row writes is a variable of the description");

// A send method is named after the variable it sends ("send_" and the name).
// Its transaction's index variable is the one the row fills, and the number
// it puts there addresses that variable in the transaction's variable array.
// (That exactly the send rows run `sendParameter` is a test: comparing
// function addresses is not a constant expression in every build.)
constexpr std::string_view kSendPrefix = "send_";
constexpr bool sendsItsVariable(const MethodDef& m) {
  if (!m.name.starts_with(kSendPrefix)) return true;
  for (const auto& t : commands::access::kTransactions)
    if (t.number == m.transaction)
      return t.indexVariable == m.variable &&
             containers::arrays::elementAt(t.variableArray, m.parameter) == m.name.substr(kSendPrefix.size());
  return false;
}
static_assert(std::all_of(kMethods.begin(), kMethods.end(), sendsItsVariable),
              "a send writes its variable's parameter number through its transaction's index variable");

// The bodies write a general parameter's number into the main transaction's
// index variable.
constexpr bool mainIndexed() {
  for (const auto& t : commands::access::kTransactions)
    if (t.number == kMainTransaction) return t.indexVariable == kIndexVariable;
  return false;
}
static_assert(mainIndexed(), "the general parameters are addressed through the main index variable");

}  // namespace
}  // namespace qxr::methods
