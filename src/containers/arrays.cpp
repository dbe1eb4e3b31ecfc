// The master list of the item arrays: parameter-number maps, dynamic variables: one row per item, in registration order.
#include "containers/arrays.h"

#include <array>

#include "frame/exact_map.h"

namespace qxr::arrays {
namespace {

struct ArrayDef {
  std::string_view name;
};

constexpr std::array<ArrayDef, kCount> kRows = {{
    {.name = "variable_array_main"},
    {.name = "unit_array_main"},
    {.name = "variable_array_pv"},
    {.name = "variable_array_pv_1"},
    {.name = "variable_array_tv"},
    {.name = "variable_array_tv_1"},
    {.name = "variable_array_2_lin"},
    {.name = "unit_array_2_lin"},
    {.name = "variable_array_2_sim"},
    {.name = "unit_array_2_sim"},
    {.name = "variable_array_2_tab"},
    {.name = "unit_array_2_tab"},
    {.name = "variable_array_4_pvtemp"},
    {.name = "unit_array_4_pvtemp"},
    {.name = "variable_array_4_PID"},
    {.name = "unit_array_4_PID"},
    {.name = "variable_array_4_timer"},
    {.name = "unit_array_4_timer"},
    {.name = "variable_array_4_clean"},
    {.name = "unit_array_4_clean"},
    {.name = "variable_array_4_3Pstep"},
    {.name = "unit_array_4_3Pstep"},
    {.name = "loop_warning_variables"},
    {.name = "dynamic_variables"},
}};

constexpr frame::ExactMap<kCount> kMap(frame::namesOf(kRows));
static_assert(kMap.unique(), "names are unique");

}  // namespace

std::string_view name(std::size_t index) { return kRows[index].name; }
std::optional<std::size_t> find(std::string_view n) { return kMap.find(n); }

void build(const frame::Request&, std::size_t, const host::Ptr<host::ArrayItem>&) {}

}  // namespace qxr::arrays
