/*
 * Answers the host's identity queries from the identity constants, the module file's location and
 * a fixed menu table. Only ServerPath and the two icons consult the platform, and the
 * extended-menu queries return nothing.
 */
#include "frame/kernel_information.h"

#include <array>
#include <utility>

namespace qxr::frame {

std::string KernelInformation::DeviceName() const { return std::string(identity::kDeviceName); }
std::string KernelInformation::DeviceDescription() const { return std::string(identity::kDeviceDescription); }
std::string KernelInformation::ManufacturerName() const { return std::string(identity::kManufacturerName); }
std::string KernelInformation::ServerName() const { return std::string(identity::kServerName); }
std::string KernelInformation::GetLocalVersion() const { return std::string(identity::kLocalVersion); }
std::string KernelInformation::ServerPath() const { return directoryOf(platform_.ModuleFileName()); }
std::string KernelInformation::ExternalHelpFile() const { return ""; }
host::Ptr<host::Object> KernelInformation::DeviceIcon() const { return platform_.LoadPicture(kDeviceIconId); }
host::Ptr<host::Object> KernelInformation::ManufacturerIcon() const { return platform_.LoadPicture(kManufacturerIconId); }

// Unknown ids such as 0 or 13 give nullopt, which the host receives as a null string. Ids 7 to 10
// give an empty string instead, which is a distinct answer.
std::optional<std::string> KernelInformation::StdMenuEntry(std::int32_t menuId) const {
  static constexpr std::array<std::pair<std::int32_t, std::string_view>, 12> kEntries = {{
      {1, "UPLOAD_MENU_DTM"},
      {2, "menu_Print_Offline"},
      {3, "menu_Print_Online"},
      {4, "__DDC__process_variables"},
      {5, "__DDC__process_variables"},
      {6, "__DDC__status_display"},
      {7, ""},
      {8, ""},
      {9, ""},
      {10, ""},
      {11, "menu_Simulation"},
      {12, "__DDC__connection_menu"},
  }};
  for (const auto& [id, menu] : kEntries)
    if (id == menuId) return std::string(menu);
  return std::nullopt;
}

std::optional<std::string> KernelInformation::ExtMenuEntry(std::int32_t) const { return std::nullopt; }

void KernelInformation::GetExtMenuDescription(std::int32_t, std::int32_t&, std::string&, std::string&) const {}

// For "C:\dir\x.dll" the last separator is at 6, giving "C:\dir". For "C:\x.dll" it is at 2 after
// a drive colon, so the separator stays and the result is "C:\". A path with no separator yields
// an empty string.
std::string directoryOf(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  if (cut == std::string_view::npos) return "";
  // A root keeps its separator: "/x" -> "/", "C:\x" -> "C:\".
  const bool root = cut == 0 || (cut == 2 && path[1] == ':');
  return std::string(path.substr(0, root ? cut + 1 : cut));
}

}  // namespace qxr::frame
