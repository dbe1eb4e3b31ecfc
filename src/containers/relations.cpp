// The master list of the refresh and unit relations, in registration order.
#include "containers/relations.h"

#include <array>

#include "frame/exact_map.h"
#include "host/model.h"

namespace qxr::relations {
namespace {

struct RelationDef {
  std::string_view name;
  std::int32_t kind;
};

constexpr std::array<RelationDef, kCount> kRows = {{
    {.name = "units_sensor_units", .kind = host::kUnitRelation},
    {.name = "units_meas_value_units_pv", .kind = host::kUnitRelation},
    {.name = "units_meas_value_units_sv", .kind = host::kUnitRelation},
    {.name = "units_op_meas_value_units", .kind = host::kUnitRelation},
    {.name = "refresh_manu_mode", .kind = host::kRefreshRelation},
    {.name = "refresh_manu_sensor_type", .kind = host::kRefreshRelation},
    {.name = "refresh_manu_meas_value_unit", .kind = host::kRefreshRelation},
    {.name = "refresh_manu_temperature_process_entry", .kind = host::kRefreshRelation},
    {.name = "refresh_manu_temperature_offset", .kind = host::kRefreshRelation},
    {.name = "refresh_manu_output_select_output", .kind = host::kRefreshRelation},
    {.name = "refresh_manu_output_select_type", .kind = host::kRefreshRelation},
    {.name = "refresh_manu_output_tab_option", .kind = host::kRefreshRelation},
    {.name = "refresh_manu_output_tab_pair_count", .kind = host::kRefreshRelation},
    {.name = "refresh_manu_output_tab_pair_select", .kind = host::kRefreshRelation},
    {.name = "refresh_manu_output_tab_status", .kind = host::kRefreshRelation},
    {.name = "refresh_manu_relay_select_relay", .kind = host::kRefreshRelation},
    {.name = "refresh_manu_relay_function", .kind = host::kRefreshRelation},
    {.name = "refresh_manu_relay_pv_switch_on", .kind = host::kRefreshRelation},
    {.name = "refresh_manu_relay_pv_switch_off", .kind = host::kRefreshRelation},
    {.name = "refresh_manu_relay_tv_switch_on", .kind = host::kRefreshRelation},
    {.name = "refresh_manu_relay_tv_switch_off", .kind = host::kRefreshRelation},
    {.name = "refresh_manu_relay_temp_switch_on", .kind = host::kRefreshRelation},
    {.name = "refresh_manu_relay_temp_switch_off", .kind = host::kRefreshRelation},
    {.name = "refresh_manu_check_select", .kind = host::kRefreshRelation},
    {.name = "refresh_manu_check_monitoring_enabled", .kind = host::kRefreshRelation},
    {.name = "units_manu_alarm_delay", .kind = host::kUnitRelation},
    {.name = "refresh_manu_alarm_error_code_select", .kind = host::kRefreshRelation},
    {.name = "refresh_main", .kind = host::kRefreshRelation},
}};

template <std::size_t N>
constexpr std::array<std::string_view, N> namesOfKind(std::int32_t k) {
  std::array<std::string_view, N> out{};
  std::size_t n = 0;
  for (const auto& r : kRows)
    if (r.kind == k) out[n++] = r.name;
  return out;
}

constexpr std::size_t countOfKind(std::int32_t k) {
  std::size_t n = 0;
  for (const auto& r : kRows) n += r.kind == k;
  return n;
}

constexpr frame::ExactMap<kCount> kAll(frame::namesOf(kRows));
constexpr frame::ExactMap<kRefreshCount> kRefresh(namesOfKind<kRefreshCount>(host::kRefreshRelation));
constexpr frame::ExactMap<kUnitCount> kUnit(namesOfKind<kUnitCount>(host::kUnitRelation));
static_assert(kAll.unique(), "names are unique");
static_assert(countOfKind(host::kRefreshRelation) == kRefreshCount);
static_assert(countOfKind(host::kUnitRelation) == kUnitCount);

std::optional<std::size_t> inMaster(std::optional<std::size_t> found, std::string_view n) {
  return found ? kAll.find(n) : std::nullopt;
}

}  // namespace

std::string_view name(std::size_t index) { return kRows[index].name; }
std::int32_t kind(std::size_t index) { return kRows[index].kind; }
std::optional<std::size_t> findRefresh(std::string_view n) { return inMaster(kRefresh.find(n), n); }
std::optional<std::size_t> findUnit(std::string_view n) { return inMaster(kUnit.find(n), n); }

void buildRefresh(const frame::Request&, std::size_t, const host::Ptr<host::RefreshRelation>&) {}
void buildUnit(const frame::Request&, std::size_t, const host::Ptr<host::UnitRelation>&) {}

}  // namespace qxr::relations
