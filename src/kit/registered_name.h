// Names checked at build time against a master list, so that a misspelt name
// in a row, a condition or a body fails the build instead of a request.
//
//   using VariableName = kit::RegisteredName<kVariableNames>;
//   Operand operator()(VariableName variable) const;   // v("manu_mode")
//
// A literal that is not in the list stops the compiler at the literal; the
// message shows the literal and the list:
//   outputs.h:33:60: in 'constexpr' expansion of
//     'RegisteredName<qxr::variables::kVariableNames>("manu_output_select_typ")'
//   error: call to non-'constexpr' function 'name_is_not_in_its_master_list'
//
// For names a table holds (rows, entries), `allRegistered` checks a whole
// table in one static_assert and names the first name missing from its list.
#pragma once

#include <string_view>

namespace qxr::kit {

// Never defined and not constexpr: reaching it during constant evaluation is
// what stops the build, with the offending name in the compiler's notes.
void name_is_not_in_its_master_list(std::string_view name);

// Whether `name` is in `list`: a range of names, or of rows that each have a
// `.name`.
template <class List>
constexpr bool listed(const List& list, std::string_view name) {
  for (const auto& entry : list) {
    if constexpr (requires { entry.name; }) {
      if (std::string_view(entry.name) == name) return true;
    } else {
      if (std::string_view(entry) == name) return true;
    }
  }
  return false;
}

// A name of the master list `List`. Default-constructed it names nothing (an
// absent reference, tested with empty()).
template <const auto& List>
class RegisteredName {
 public:
  constexpr RegisteredName() = default;
  consteval RegisteredName(const char* name) : name_(name) {
    if (!listed(List, name_)) name_is_not_in_its_master_list(name_);
  }
  consteval RegisteredName(std::string_view name) : name_(name) {
    if (!listed(List, name_)) name_is_not_in_its_master_list(name_);
  }

  constexpr std::string_view view() const { return name_; }
  constexpr operator std::string_view() const { return name_; }
  constexpr bool empty() const { return name_.empty(); }

 private:
  std::string_view name_{};
};

// For a table check: `static_assert(kit::allRegistered(firstUnregistered()))`
// where the consteval firstUnregistered() gives the first name of the table
// that its list lacks, or "" when there is none. Being consteval, it is
// folded to the name before this call, and the compiler's note shows it:
//   in 'constexpr' expansion of 'allRegistered(std::string_view{8, "manu_mod"})'
consteval bool allRegistered(std::string_view firstUnregistered) {
  if (!firstUnregistered.empty()) name_is_not_in_its_master_list(firstUnregistered);
  return true;
}

}  // namespace qxr::kit
