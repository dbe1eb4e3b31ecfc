// The master list of the menus: label and entries: one row per item, in registration order.
#include "menus/menus.h"

#include <array>

#include "frame/exact_map.h"

namespace qxr::menus {
namespace {

struct MenuDef {
  std::string_view name;
};

constexpr std::array<MenuDef, kCount> kRows = {{
    {.name = "root_menu"},
    {.name = "hart_output"},
    {.name = "offline_root_menu"},
    {.name = "device_data"},
    {.name = "menu_status_display"},
    {.name = "menu_pv_ranges"},
    {.name = "matrix_menu"},
    {.name = "matrix_menu_offline"},
    {.name = "group_setup1_menu"},
    {.name = "menu_manu_sensor_type"},
    {.name = "group_setup2_menu"},
    {.name = "group_output_menu"},
    {.name = "group_contact_menu"},
    {.name = "group_cur_input_menu"},
    {.name = "group_check_menu"},
    {.name = "group_alarm_menu"},
    {.name = "group_service_menu"},
    {.name = "menu_reset_device"},
    {.name = "group_user_info_menu"},
    {.name = "hot_key"},
    {.name = "upload_variables"},
    {.name = "UPLOAD_MENU_DTM"},
    {.name = "__DDC__connection_menu"},
    {.name = "menu_Observe"},
    {.name = "menu_Diagnosis"},
    {.name = "menu_Header"},
    {.name = "menu_Print_Online"},
    {.name = "menu_Print_Offline"},
    {.name = "menu_Reset"},
    {.name = "menu_Lock"},
    {.name = "menu_Simulation"},
}};

constexpr frame::ExactMap<kCount> kMap(frame::namesOf(kRows));
static_assert(kMap.unique(), "names are unique");

}  // namespace

std::string_view name(std::size_t index) { return kRows[index].name; }
std::optional<std::size_t> find(std::string_view n) { return kMap.find(n); }

void build(const frame::Request&, std::size_t, const host::Ptr<host::MenuItem>&) {}

}  // namespace qxr::menus
