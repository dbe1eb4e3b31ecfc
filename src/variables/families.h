// The three attribute families that many device variables share: the main
// chlorine value in its selected unit, the value of the second input (pH or
// ORP) and the temperature. A member takes type, formats, limits and (for the
// temperature) its constant unit from the family and adds only its own label,
// class, handling and validity. The units of the first two come from the
// unit relations, not from the variables.
#pragma once

#include <string_view>

#include "variables/model.h"
#include "variables/options.h"

namespace qxr::variables {

// --- Main value: the format and the range follow the unit and the sensor. ---

inline bool mainValueInPpb(const Operands& v) { return v("manu_meas_value_unit") == 2; }

// Sensors of the small measuring range: 0 .. 5 mg/l (ppm), 0 .. 5000 ppb.
inline bool sensorHasSmallRange(const Operands& v) {
  const auto sensor = v("manu_sensor_type");
  return sensor == 2 || sensor == 4 || sensor == 5;
}

inline std::string_view mainValueDisplayFormat(const Operands& v) {
  if (mainValueInPpb(v)) return ".0f";
  const auto sensor = v("manu_sensor_type");
  if (sensor == 1) return ".2f";
  if (sensor == 2) return ".3f";
  if (sensor == 3) return ".2f";
  if (sensor == 4) return ".3f";
  if (sensor == 5) return ".3f";
  return ".2f";
}

inline Number mainValueMaximum(const Operands& v) {
  if (mainValueInPpb(v)) return sensorHasSmallRange(v) ? 5000 : 20000;
  return sensorHasSmallRange(v) ? 5 : 20;
}

inline constexpr Family kMainValueFamily{
    .type = {.kind = TypeKind::Float, .display = mainValueDisplayFormat, .min = 0, .max = mainValueMaximum},
};

// --- Second value: ORP in mV or pH. ---

// The second value counts as ORP only when the input is enabled and set to
// ORP; every other combination (including an unlisted mode) counts as pH.
inline std::string_view secondValueDisplayFormat(const Operands& v) {
  return secondInputMeasuresOrp(v) ? ".0f" : ".2f";
}
inline Number secondValueMinimum(const Operands& v) { return secondInputMeasuresOrp(v) ? 0 : 4; }
inline Number secondValueMaximum(const Operands& v) { return secondInputMeasuresOrp(v) ? 1500 : 9; }

inline constexpr Family kSecondValueFamily{
    .type = {.kind = TypeKind::Float,
             .display = secondValueDisplayFormat,
             .min = secondValueMinimum,
             .max = secondValueMaximum},
};

// --- Temperature: constant unit, format and range. ---

inline constexpr Family kTemperatureFamily{
    .type = {.kind = TypeKind::Float, .display = ".1f", .edit = ".1f", .min = 0, .max = 50},
    .unit = text::kDegC,
};

}  // namespace qxr::variables
