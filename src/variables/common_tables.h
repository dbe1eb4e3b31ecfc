// The HART common code tables as constant data, in one place: engineering
// units, transfer functions, materials of construction, alarm selection,
// manufacturer identification and the model-code tables of four makers. The
// table variables (standard.h) list these entries; other variables copy
// their texts from the table variables at build time, or reuse the values.
//
// Texts follow the localized-text form (default text, then "|tag|text"
// segments). Where the tables' translated segments are not available, an
// entry carries its default text only.
//
// The material and model-code texts are placeholders ("Material 3",
// "Model 12"): the code values are exact, the names of the tables' entries
// are still to be supplied.
#pragma once

#include <cstddef>
#include <iterator>
#include <span>

#include "text/localized.h"
#include "variables/model.h"

namespace qxr::variables {

// --- Generic entries shared by the tables. ---

inline constexpr LocalizedText kTextNotUsed = "Not used|fr|Non utilisé|de|Nicht verwendet|kt|siyousinai";
// The four generic texts take codes 250 to 253 at the end of the unit, transfer, material, alarm
// and manufacturer tables; the four model-code tables do not use them.
inline constexpr LocalizedText kTextNone = "None|fr|Néant|de|Kein|kt|nasi";
inline constexpr LocalizedText kTextUnknown = "Unknown|fr|Inconnu|de|Unbekannt|kt|mikakuninn";
// The default text is the short form "Spcl", while the other languages spell the word out.
inline constexpr LocalizedText kTextSpecial = "Spcl|fr|Spécial|de|Sonder|kt|supesyaru";

// --- Engineering unit codes: description = unit symbol, help = unit name. ---
// Temperatures and reference conditions write the degree as "deg" (degC).

inline constexpr EnumEntry kUnitCodes[] = {
    {1, "inH2O", "Inches of Water at 68 degF (20 degC)"},
    {2, "inHg", "Inches of Mercury at 0 degC"},
    {3, "ftH2O", "Feet of Water at 68 degF (20 degC)"},
    {4, "mmH2O", "Millimeters of Water at 68 degF (20 degC)"},
    {5, "mmHg", "Millimeters of Mercury at 0 degC"},
    {6, "psi", "Pounds per Square Inch"},
    {7, "bar", "Bars"},
    {8, "mbar", "Millibars"},
    {9, "g/cm2", "Grams per Square Centimeter"},
    {10, "kg/cm2", "Kilograms per Square Centimeter"},
    {11, "Pa", "Pascals"},
    {12, "kPa", "Kilopascals"},
    {13, "torr", "Torr"},
    {14, "atm", "Atmospheres"},
    {15, "ft3/min", "Cubic Feet per Minute"},
    {16, "gal/min", "Gallons per Minute"},
    {17, "l/min", "Liters per Minute"},
    {18, "gal UK/min", "Imperial Gallons per Minute"},
    {19, "m3/h", "Cubic Meter per Hour"},
    {20, "ft/s", "Feet per Second"},
    {21, "m/s", "Meters per Second"},
    {22, "gal/s", "Gallons per Second"},
    {23, "Mgal/d", "Million Gallons per Day"},
    {24, "l/s", "Liters per Second"},
    {25, "Ml/d", "Million Liters per Day"},
    {26, "ft3/s", "Cubic Feet per Second"},
    {27, "ft3/d", "Cubic Feet per Day"},
    {28, "m3/s", "Cubic Meters per Second"},
    {29, "m3/d", "Cubic Meters per Day"},
    {30, "gal UK/h", "Imperial Gallons per Hour"},
    {31, "gal UK/d", "Imperial Gallons per Day"},
    {32, text::kDegC, "Degrees Celsius|fr|Degrés Celsius|de|Grad Celsius|kt|.b.Deg .e.serusiusu"},
    {33, "degF", "Degrees Fahrenheit"},
    {34, "degR", "Degrees Rankine"},
    {35, "K", "Kelvin"},
    {36, "mV", "Millivolts"},
    {37, "Ohm", "Ohms"},
    {38, "Hz", "Hertz"},
    {39, "mA|kt|.b.mA.e.", "Milliamperes|fr|Milliampères|de|Milliampere|kt|miriannpea"},
    {40, "gal", "Gallons"},
    {41, "l", "Liters"},
    {42, "gal UK", "Imperial Gallons"},
    {43, "m3", "Cubic Meters"},
    {44, "ft", "Feet"},
    {45, "m", "Meters"},
    {46, "bbl", "Barrels"},
    {47, "in", "Inches"},
    {48, "cm", "Centimeters"},
    {49, "mm", "Millimeters"},
    {50, "min|de|Min.|kt|.b.min.e.", "Minutes"},
    {51, "s|kt|.b.s.e.", "Seconds"},
    {52, "h", "Hours"},
    {53, "d", "Days"},
    {54, "cSt", "Centistokes"},
    {55, "cP", "Centipoise"},
    {56, "uS", "Microsiemens"},
    {57, "%|kt|%", "Percent"},
    {58, "V", "Volts"},
    {59, "pH|kt|.b.pH.e.", "Potential of Hydrogen (Acidity or Alkalinity)"},
    {60, "g", "Grams"},
    {61, "kg", "Kilograms"},
    {62, "t", "Metric Tons"},
    {63, "lb", "Pounds"},
    {64, "ton", "Short Tons"},
    {65, "ton UK", "Long Tons"},
    {70, "g/s", "Grams per Second"},
    {71, "g/min", "Grams per Minute"},
    {72, "g/h", "Grams per Hour"},
    {73, "kg/s", "Kilograms per Second"},
    {74, "kg/min", "Kilograms per Minute"},
    {75, "kg/h", "Kilograms per Hour"},
    {76, "kg/d", "Kilograms per Day"},
    {77, "t/min", "Metric Tons per Minute"},
    {78, "t/h", "Metric Tons per Hour"},
    {79, "t/d", "Metric Tons per Day"},
    {80, "lb/s", "Pounds per Second"},
    {81, "lb/min", "Pounds per Minute"},
    {82, "lb/h", "Pounds per Hour"},
    {83, "lb/d", "Pounds per Day"},
    {84, "ton/min", "Short Tons per Minute"},
    {85, "ton/h", "Short Tons per Hour"},
    {86, "ton/d", "Short Tons per Day"},
    {87, "ton UK/h", "Long Tons per Hour"},
    {88, "ton UK/d", "Long Tons per Day"},
    {90, "SG", "Specific Gravity Units"},
    {91, "g/cm3", "Grams per Cubic Centimeter"},
    {92, "kg/m3", "Kilograms per Cubic Meter"},
    {93, "lb/gal", "Pounds per Gallon"},
    {94, "lb/ft3", "Pounds per Cubic Foot"},
    {95, "g/ml", "Grams per Milliliter"},
    {96, "kg/l", "Kilograms per Liter"},
    {97, "g/l", "Grams per Liter"},
    {98, "lb/in3", "Pounds per Cubic Inch"},
    {99, "ton/yd3", "Short Tons per Cubic Yard"},
    {100, "degTw", "Degrees Twaddell"},
    {101, "degBx", "Degrees Brix"},
    {102, "degBe heavy", "Degrees Baume Heavy"},
    {103, "degBe light", "Degrees Baume Light"},
    {104, "degAPI", "Degrees API"},
    {105, "% sol/wt", "Percent Solids per Weight"},
    {106, "% sol/vol", "Percent Solids per Volume"},
    {107, "degBall", "Degrees Balling"},
    {108, "proof/vol", "Proof per Volume"},
    {109, "proof/mass", "Proof per Mass"},
    {110, "bu", "Bushels"},
    {111, "yd3", "Cubic Yards"},
    {112, "ft3", "Cubic Feet"},
    {113, "in3", "Cubic Inches"},
    {120, "m/h", "Meters per Hour"},
    {130, "ft3/h", "Cubic Feet per Hour"},
    {131, "m3/min", "Cubic Meters per Minute"},
    {132, "bbl/s", "Barrels per Second"},
    {133, "bbl/min", "Barrels per Minute"},
    {134, "bbl/h", "Barrels per Hour"},
    {135, "bbl/d", "Barrels per Day"},
    {136, "gal/h", "Gallons per Hour"},
    {137, "gal UK/s", "Imperial Gallons per Second"},
    {138, "l/h", "Liters per Hour"},
    {150, "% stm qual", "Percent Steam Quality"},
    {151, "ft-in-16", "Feet, Inches and Sixteenths"},
    {152, "ft3/lb", "Cubic Feet per Pound"},
    {153, "pF", "Picofarads"},
    {160, "%Plato", "Percent Plato"},
    {235, "gal/d", "Gallons per Day"},
    {236, "hl", "Hectoliters"},
    {237, "MPa", "Megapascals"},
    {238, "inH2O (4 degC)", "Inches of Water at 4 degC"},
    {239, "mmH2O (4 degC)", "Millimeters of Water at 4 degC"},
    {250, kTextNotUsed},
    {251, kTextNone},
    {252, kTextUnknown},
    {253, kTextSpecial},
};

// --- Transfer function codes. ---

inline constexpr LocalizedText kTransferLinear = "Linear|fr|Linéaire|de|Linear|kt|rinia";
// Only codes 0 and 1 of the transfer table carry translations. Codes 2 to 4 and 231 to 233 give
// their default text as both description and help.
inline constexpr LocalizedText kTransferSquareRoot = "Sq root|fr|Racine carrée|de|Radiziert|kt|sukuwhea ru-to";

// Codes are looked up by value, not position, so the gap between 4 and 231 is allowed. The
// ascending check below still holds.
inline constexpr EnumEntry kTransferFunctionCodes[] = {
    {0, kTransferLinear, "Linear"},
    {1, kTransferSquareRoot, "Square Root"},
    {2, "Square Root Third Power", "Square Root Third Power"},
    {3, "Square Root Fifth Power", "Square Root Fifth Power"},
    {4, "Special Curve", "Special Curve"},
    {231, "Square Root Plus Special Curve", "Square Root Plus Special Curve"},
    {232, "Square Root Third Power Plus Special Curve", "Square Root Third Power Plus Special Curve"},
    {233, "Square Root Fifth Power Plus Special Curve", "Square Root Fifth Power Plus Special Curve"},
    {250, kTextNotUsed},
    {251, kTextNone},
    {252, kTextUnknown},
    {253, kTextSpecial},
};

// --- Materials of construction (placeholder names). ---

inline constexpr EnumEntry kMaterialCodes[] = {
    {0, "Material 0", "Material of construction 0"},
    {1, "Material 1", "Material of construction 1"},
    {2, "Material 2", "Material of construction 2"},
    {3, "Material 3", "Material of construction 3"},
    {4, "Material 4", "Material of construction 4"},
    {5, "Material 5", "Material of construction 5"},
    {6, "Material 6", "Material of construction 6"},
    {7, "Material 7", "Material of construction 7"},
    {8, "Material 8", "Material of construction 8"},
    {9, "Material 9", "Material of construction 9"},
    {10, "Material 10", "Material of construction 10"},
    {11, "Material 11", "Material of construction 11"},
    {12, "Material 12", "Material of construction 12"},
    {13, "Material 13", "Material of construction 13"},
    {14, "Material 14", "Material of construction 14"},
    {15, "Material 15", "Material of construction 15"},
    {16, "Material 16", "Material of construction 16"},
    {17, "Material 17", "Material of construction 17"},
    {18, "Material 18", "Material of construction 18"},
    {19, "Material 19", "Material of construction 19"},
    {20, "Material 20", "Material of construction 20"},
    {21, "Material 21", "Material of construction 21"},
    {22, "Material 22", "Material of construction 22"},
    {23, "Material 23", "Material of construction 23"},
    {24, "Material 24", "Material of construction 24"},
    {25, "Material 25", "Material of construction 25"},
    {26, "Material 26", "Material of construction 26"},
    {30, "Material 30", "Material of construction 30"},
    {239, "Material 239", "Material of construction 239"},
    {250, kTextNotUsed},
    {251, kTextNone},
    {252, kTextUnknown},
    {253, kTextSpecial},
};

// --- Alarm selection codes. ---

inline constexpr LocalizedText kAlarmHigh = "Hi|fr|Haut|de|Hoch";
// The high and low alarm texts carry fr and de segments only, with no kt segment like the other
// shared texts.
inline constexpr LocalizedText kAlarmLow = "Lo|fr|Bas|de|Tief";

// Seven entries: 0, 1, 239 and the four generic codes.
inline constexpr EnumEntry kAlarmSelectionCodes[] = {
    {0, kAlarmHigh, "High"},
    {1, kAlarmLow, "Low"},
    {239, "Hold last out valu|fr|Figer der val sortie|de|L.Wert Ausg.geh.|kt|saisinn ho-rudoti", "Hold Last Output Value"},
    {250, kTextNotUsed},
    {251, kTextNone},
    {252, kTextUnknown},
    {253, kTextSpecial},
};

// --- Manufacturer identification codes. ---

inline constexpr EnumEntry kManufacturerCodes[] = {
    {1, "Acromag"},
    {2, "Allen-Bradley"},
    {3, "Ametek"},
    {4, "Analog Devices"},
    {5, "ABB"},
    {6, "Beckman"},
    {7, "Bell Microsensor"},
    {8, "Bourns"},
    {9, "Bristol Babcock"},
    {10, "Brooks Instrument"},
    {11, "Chessell"},
    {12, "Combustion Engineering"},
    {13, "Daniel Industries"},
    {14, "Delta"},
    {15, "Dieterich Standard"},
    {16, "Dohrmann"},
    {17, "Endress+Hauser"},
    {18, "ABB Bailey Fischer and Porter"},
    {19, "Fisher Controls Intl LLC"},
    {20, "Schneider Electric Systems USA Inc"},
    {21, "Fuji"},
    {22, "ABB Hartmann Braun"},
    {23, "Honeywell"},
    {24, "ITT Barton"},
    {25, "Thermo MeasureTech"},
    {26, "ABB"},
    {27, "Leeds Northrup"},
    {28, "Leslie"},
    {29, "M System Co"},
    {30, "Measurex"},
    {31, "Micro Motion"},
    {32, "Moore Industries"},
    {33, "Prime Measurement Products"},
    {34, "Ohkura Electric"},
    {35, "Paine"},
    {36, "Rochester Instrument Systems"},
    {37, "Ronan"},
    {38, "Rosemount"},
    {39, "Peek Measurement"},
    {40, "Actaris Neptune"},
    {41, "Sensall"},
    {42, "Siemens AG"},
    {43, "Weed"},
    {44, "Toshiba"},
    {45, "Transmation"},
    {46, "Rosemount Analytical"},
    {47, "Valmet"},
    {48, "Flowserve"},
    {49, "Varec"},
    {50, "Viatran"},
    {51, "Delta Weed"},
    {52, "Westinghouse"},
    {53, "Xomox"},
    {54, "Azbil Corporation (former Yamatake Corporation)"},
    {55, "Yokogawa"},
    {56, "Nuovo Pignone"},
    {57, "Promac"},
    {58, "Exac Corporation"},
    {59, "Mobrey"},
    {60, "Arcom Control Systems"},
    {61, "Princo"},
    {62, "Smar"},
    {63, "Schneider Electric Systems USA Inc"},
    {64, "Measurement Technology"},
    {65, "Applied System Technologies"},
    {66, "Samson"},
    {67, "Sparling Instruments"},
    {68, "Fireye"},
    {69, "Krohne"},
    {70, "Betz"},
    {71, "Druck"},
    {72, "SOR"},
    {73, "Elcon Instruments"},
    {74, "Spirax Sarco"},
    {100, "Oval"},
    {250, kTextNotUsed},
    {251, kTextNone},
    {252, kTextUnknown},
    {253, kTextSpecial},
};

// --- Model codes of four makers (placeholder names). ---

inline constexpr EnumEntry kRosemountModelCodes[] = {
    {1, "Model 1"},
    {2, "Model 2"},
    {3, "Model 3"},
    {4, "Model 4"},
    {5, "Model 5"},
    {6, "Model 6"},
    {11, "Model 11"},
    {12, "Model 12"},
    {13, "Model 13"},
    {14, "Model 14"},
    {15, "Model 15"},
    {16, "Model 16"},
    {17, "Model 17"},
    {18, "Model 18"},
    {19, "Model 19"},
    {20, "Model 20"},
};

// The model-code tables reuse values across makers: 6 and 11 appear in the table above as well, 15
// in this table's neighbour below, and 7 in the last table. A code alone therefore does not pick
// one model table.
inline constexpr EnumEntry kRosemountAnalyticalModelCodes[] = {
    {6, "Model 6"},
    {7, "Model 7"},
    {10, "Model 10"},
    {11, "Model 11"},
};

// The entries give a description only.
inline constexpr EnumEntry kKayrayModelCodes[] = {
    {8, "Model 8"},
    {9, "Model 9"},
    {15, "Model 15"},
};

// The smallest table, with two codes and no generic entries.
inline constexpr EnumEntry kMicroMotionModelCodes[] = {
    {7, "Model 7"},
    {21, "Model 21"},
};

// --- Checks: every table lists each code once, in ascending order. ---

constexpr bool ascendingCodes(std::span<const EnumEntry> entries) {
  // The comparison is >=, so a repeated code fails as well as a code out of order: {3, 3} gives
  // false and {1, 2, 5} gives true.
  for (std::size_t i = 1; i < entries.size(); ++i)
    if (entries[i - 1].value >= entries[i].value) return false;
  // An empty table or one with a single entry passes, because the loop never runs.
  return true;
}

// Count and order are checked at compile time. Adding a unit code means raising 132 to 133 and
// inserting it in order, so code 161 goes between 160 and 235. The count works out as 65 codes
// from 1 to 65, 19 from 70 to 88, 24 from 90 to 113, then 120, nine from 130 to 138, four from 150
// to 153, 160, five from 235 to 239, and the four generic codes.
static_assert(std::size(kUnitCodes) == 132 && ascendingCodes(kUnitCodes));
// Twelve entries: codes 0 to 4, 231 to 233, and the four generic codes.
static_assert(std::size(kTransferFunctionCodes) == 12 && ascendingCodes(kTransferFunctionCodes));
// Thirty-three entries: 0 to 26, 30, 239, and the four generic codes.
static_assert(std::size(kMaterialCodes) == 33 && ascendingCodes(kMaterialCodes));
static_assert(std::size(kAlarmSelectionCodes) == 7 && ascendingCodes(kAlarmSelectionCodes));
// Seventy-nine entries: codes 1 to 74, 100, and the four generic codes. Only the codes must be
// unique; codes 5 and 26 carry the same text, as do 20 and 63.
static_assert(std::size(kManufacturerCodes) == 79 && ascendingCodes(kManufacturerCodes));
// Sixteen entries: codes 1 to 6 and 11 to 20.
static_assert(std::size(kRosemountModelCodes) == 16 && ascendingCodes(kRosemountModelCodes));
static_assert(std::size(kRosemountAnalyticalModelCodes) == 4 && ascendingCodes(kRosemountAnalyticalModelCodes));
static_assert(std::size(kKayrayModelCodes) == 3 && ascendingCodes(kKayrayModelCodes));
// The check holds for each table alone; the same value may appear in several tables.
static_assert(std::size(kMicroMotionModelCodes) == 2 && ascendingCodes(kMicroMotionModelCodes));

}  // namespace qxr::variables
