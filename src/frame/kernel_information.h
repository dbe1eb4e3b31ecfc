// KernelInformation: the server's identity card. Every answer is a constant
// of the server or derives from where its module file lies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame/identity.h"
#include "host/model.h"

namespace qxr::frame {

// The two platform services KernelInformation needs.
class Platform {
 public:
  virtual ~Platform() = default;
  // Full path of the file that holds the server's code.
  virtual std::string ModuleFileName() = 0;
  // A picture object made from a group icon resource (nothing where the
  // platform has no pictures).
  virtual host::Ptr<host::Object> LoadPicture(std::int32_t iconId) = 0;
};

inline constexpr std::int32_t kManufacturerIconId = 100;
inline constexpr std::int32_t kDeviceIconId = 101;

class KernelInformation {
 public:
  explicit KernelInformation(Platform& platform) : platform_(platform) {}

  std::string DeviceName() const;
  std::string DeviceDescription() const;
  std::string ManufacturerName() const;
  std::string ServerName() const;
  std::string GetLocalVersion() const;
  std::string ServerPath() const;
  std::string ExternalHelpFile() const;
  host::Ptr<host::Object> DeviceIcon() const;
  host::Ptr<host::Object> ManufacturerIcon() const;
  // nullopt: no value assigned (the host receives a null string).
  std::optional<std::string> StdMenuEntry(std::int32_t menuId) const;
  std::optional<std::string> ExtMenuEntry(std::int32_t index) const;
  // Leaves the three outputs as the caller passed them.
  void GetExtMenuDescription(std::int32_t index, std::int32_t& applicationId, std::string& name,
                             std::string& description) const;

 private:
  Platform& platform_;
};

// The directory part of a module path, without the trailing separator; a
// root keeps its separator ("/", "C:\").
std::string directoryOf(std::string_view path);

// Identity constants, shared with the module's version resources.
namespace identity {
inline constexpr std::string_view kDeviceName = QXR_DEVICE_NAME;
inline constexpr std::string_view kDeviceDescription = QXR_DEVICE_DESCRIPTION;
inline constexpr std::string_view kManufacturerName = QXR_MANUFACTURER_NAME;
inline constexpr std::string_view kServerName = QXR_SERVER_NAME;
inline constexpr std::string_view kLocalVersion = " " QXR_VERSION_TEXT;
}  // namespace identity

}  // namespace qxr::frame
