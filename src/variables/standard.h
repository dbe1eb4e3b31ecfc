// Variables: HART universal and common-practice variables: code tables, status
// bytes, identity. None has a validity rule or an action list; the only
// values read at build time are the entry texts that four variables copy from
// their table variables.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "text/localized.h"
#include "variables/common_tables.h"
#include "variables/model.h"

namespace qxr::variables {
namespace standard {

// The identity of this device on the HART link (command 0): manufacturer
// code and device type code. The manufacturer code lies outside the codes the
// manufacturer table assigns.
inline constexpr std::int32_t kManufacturerCode = 0x6B;
// Also the only entry value of kDeviceTypes and the highest value of the device_type row, so that
// enumeration ends exactly at this code. kManufacturerCode plays the same two roles for
// kManufacturerIds and manufacturer_id. Both constants are re-exported into qxr::variables by the
// using declarations at the end of the file.
inline constexpr std::int32_t kDeviceTypeCode = 0x8C;

// ---------------------------------------------------------------------------
// Code tables

inline constexpr EnumEntry kUniqueDeviceTypeCodes[] = {
    {0, "ASCII Term|fr|Term ASCII|kt|.b.ASCII Term.e."},
    {253, kTextSpecial},
    {254, "Expansion|fr|Expansion|de|Expansion|kt|kakutyou"},
};

// Entries 0 and 1 carry a short text and a second, longer text. Entries 250 to 253 reuse the
// shared texts from common_tables.h. The write_protect_code table and the write_protect row both
// point at this same array, and the row also names that table in .copyFrom, so both supply the
// same texts. Both pass highest 253.
inline constexpr EnumEntry kWriteProtectCodes[] = {
    {0, "No|fr|Non|de|Nein|kt|.b.No.e.",
     "Not Write Protected|fr|Non protégé en écriture|de|Nicht schreibgeschützt|kt|kakikomi kinnsi nasi"},
    {1, "Yes|fr|Oui|de|Ja|kt|.b.Yes.e.", "Write Protected|fr|Protégé en écriture|de|Schreibgeschützt|kt|kakikomi kinnsi"},
    {250, kTextNotUsed},
    {251, kTextNone},
    {252, kTextUnknown},
    {253, kTextSpecial},
};

// Besides being its own code table, this is the copy source named by burst_mode_select. That row
// lists only values 0 and 1 and passes highest 1, so only the Off/On texts are taken from here.
// Codes 250 to 253 stay with the table.
inline constexpr EnumEntry kBurstModeControlCodes[] = {
    {0, text::kOff},
    {1, "On|fr|Marche|de|Ein|kt|.b.On.e."},
    {250, kTextNotUsed},
    {251, kTextNone},
    {252, kTextUnknown},
    {253, kTextSpecial},
};

// Shared by entry 0 of kPhysicalSignalingCodes and by every one of the seven entries of
// kPhysicalSignalingCodeEntries. A change here alters all of them at once.
inline constexpr LocalizedText kBell202Current = "Bell 202 current|fr|Courant Bell 202|de|Bell 202 Strom|kt|.b.Bell 202 .e.dennryuu";

// Backs the physical_signaling_codes table row, which passes highest 2. The
// physical_signaling_code identity row does not use this array; it uses
// kPhysicalSignalingCodeEntries with highest 7.
inline constexpr EnumEntry kPhysicalSignalingCodes[] = {
    {0, kBell202Current},
    {1, "Bell 202 voltage|fr|Tension Bell 202|de|Bell 202 Spannung|kt|.b.Bell 202 .e.dennatu"},
    {2, "RS-485|fr|RS 485|kt|.b.RS-485.e."},
};

// The values 1, 2 and 4 equal the masks 0x01, 0x02 and 0x04 of kDeviceFlagBits. device_flags names
// flag_assignment in .copyFrom, so its bits have no texts of their own and rely on these entries.
// The first two entries also carry a longer second text.
inline constexpr EnumEntry kFlagAssignments[] = {
    {1, "Multisnsr dev|fr|App multicapteur|de|Mehrsensorengerät|kt|marutisennsa- debaisu",
     "Multi Sensor Field Device|fr|Appareil de terrain multicapteur|de|Mehrsensor-Feldgerät|kt|marutisennsa- "
     "fwi-rudodebaisu"},
    {2, "Command #39, EEPROM cntrl, required|fr|Cde 39, EEPROM req|de|Befehl #39, EEPROM Steuerung benöt.|kt|komanndo "
        "#39, .b.EEPROM .e.konntoro-ru, rikuesuto"},
    {4, "Protocol bridge dev|fr|Conv protocole|de|Ger.z.Protokollums.|kt|purotokoru buriltuzi debaisu"},
};

// Single entry, so its table row passes highest 0. It is the only code table in the list given
// class {8} instead of {12}.
inline constexpr EnumEntry kOperatingModeCodes[] = {
    {0, "Normal|fr|Normal|kt|no-maru"},
};

// Numbers start at 1, with no entry for 0. The table row passes highest 4, equal to the last
// entry. Each entry carries a short and a long text in the same languages.
inline constexpr EnumEntry kAnalogOutputNumbers[] = {
    {1, "AO1|fr|Sortie ana 1|de|Analogausgang 1|kt|.b.AO1.e.",
     "Analog Output 1|fr|Sortie analogique 1|de|Analogausgang 1|kt|anarogu syuturyoku 1"},
    {2, "AO2|fr|Sortie ana 2|de|Analogausgang 2|kt|.b.AO2.e.",
     "Analog Output 2|fr|Sortie analogique 2|de|Analogausgang 2|kt|anarogu syuturyoku 2"},
    {3, "AO3|fr|Sortie ana 3|de|Analogausgang 3|kt|.b.AO3.e.",
     "Analog Output 3|fr|Sortie analogique 3|de|Analogausgang 3|kt|anarogu syuturyoku 3"},
    {4, "AO4|fr|Sortie ana 4|de|Analogausgang 4|kt|.b.AO4.e.",
     "Analog Output 4|fr|Sortie analogique 4|de|Analogausgang 4|kt|anarogu syuturyoku 4"},
};

// A code table: no label, no help, handling left to the host.
constexpr VariableDef codeTable(std::string_view name, std::uint16_t classes, std::int32_t highest,
                                std::span<const EnumEntry> entries) {
  // The other fields are left at their defaults, and the type width is fixed at one byte. Four of
  // these rows serve as copy sources: write_protect_code, company_identification_code,
  // burst_mode_control_code and flag_assignment. Renaming one of them means updating the matching
  // .copyFrom string.
  return {.name = name,
          .classes = classes,
          .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = highest, .entries = entries}};
}

// ---------------------------------------------------------------------------
// Response code and status bytes

namespace status {

// Status-class indices.
inline constexpr std::int16_t kHardware = 0;
// Used only through kStateSoftwareUncorrectable, by bit 0x04 of status group 1.
inline constexpr std::int16_t kSoftware = 1;
// Used through kStateProcessCorrectable by the process bits of status groups 1 to 4. That covers
// all eight bits of group 3.
inline constexpr std::int16_t kProcess = 2;
// Used only through kStateModeCorrectable, by the service function bit 0x80 of status group 4.
inline constexpr std::int16_t kMode = 3;
// Used through kStateDataCorrectable by calibration and output-parameter bits. That includes bits
// 0x01 to 0x20 of status group 2.
inline constexpr std::int16_t kData = 4;
// Used by three arrays below: the plain misc set for device status 0x20, the set with
// kIgnoreInTemporaryMaster for 0x40, and kStateMiscCorrectable for four bits of group 1.
inline constexpr std::int16_t kMisc = 5;
// Present in every kState... array, so each transmitter-specific status bit carries it. No bit of
// comm_status or device_status does.
inline constexpr std::int16_t kState = 7;
// Paired with kHardware for every communication error bit, and with kState for most
// transmitter-specific bits.
inline constexpr std::int16_t kCorrectable = 9;
// Appears only with kState, for the EEPROM error and software mismatch bits of status group 1.
inline constexpr std::int16_t kUncorrectable = 10;
// Used through kMoreStatus by device status bits 0x10 and 0x80 only.
inline constexpr std::int16_t kMore = 13;
// Used only by device status bit 0x40, the configuration change bit.
inline constexpr std::int16_t kIgnoreInTemporaryMaster = 15;

// Class set of all five communication error bits in kCommStatusBits. It combines hardware with
// correctable.
inline constexpr std::int16_t kHardwareCorrectable[] = {kHardware, kCorrectable};
// Class set of device status bits 0x10 and 0x80. Neither of them lists an output class.
inline constexpr std::int16_t kMoreStatus[] = {kMore};
// Class set of device status bit 0x20, the reset or power-cycle bit.
inline constexpr std::int16_t kMiscStatus[] = {kMisc};
// Class set of device status bit 0x40, the configuration change bit.
inline constexpr std::int16_t kMiscIgnoreInTemporaryMaster[] = {kMisc, kIgnoreInTemporaryMaster};
// Class set of status group 1 bit 0x01, the EEPROM memory error. That bit also marks all outputs
// bad.
inline constexpr std::int16_t kStateHardwareUncorrectable[] = {kHardware, kState, kUncorrectable};
// Class set of status group 1 bit 0x04, the software/hardware mismatch. That bit also marks all
// outputs bad.
inline constexpr std::int16_t kStateSoftwareUncorrectable[] = {kSoftware, kState, kUncorrectable};
// Class set of calibration and parameter bits: group 1 bit 0x02, group 2 bits 0x01 to 0x20, and
// group 4 bits 0x10 and 0x20.
inline constexpr std::int16_t kStateDataCorrectable[] = {kData, kState, kCorrectable};
// Class set of group 1 bits 0x08, 0x20, 0x40 and 0x80. Each of them marks only the dynamic
// variable bad.
inline constexpr std::int16_t kStateMiscCorrectable[] = {kMisc, kState, kCorrectable};
// Class set of measuring range and limit bits: group 1 bit 0x10, group 2 bits 0x40 and 0x80, all
// of group 3, and group 4 bits 0x01 to 0x08 and 0x40.
inline constexpr std::int16_t kStateProcessCorrectable[] = {kProcess, kState, kCorrectable};
// Class set of group 4 bit 0x80, the service function bit. That bit also marks all outputs bad.
inline constexpr std::int16_t kStateModeCorrectable[] = {kMode, kState, kCorrectable};

// Output classes: kind 0 dynamic variable, 2 analog output, 3 all outputs.
inline constexpr OutputClassDef kDynamicBad[] = {{.kind = 0, .manual = false, .bad = true}};
// Output classes of device status 0x01 and 0x02, four group 1 bits, four group 2 bits and every
// group 3 bit.
inline constexpr OutputClassDef kAnalogBad[] = {{.kind = 2, .manual = false, .bad = true}};
// Output classes of device status 0x04, group 2 bits 0x10 and 0x20, and group 4 bits 0x10 and
// 0x20.
inline constexpr OutputClassDef kAnalogManual[] = {{.kind = 2, .manual = true, .bad = false}};
// Used only by device status bit 0x08, the fixed-mode bit. It is the only set here with manual
// true.
inline constexpr OutputClassDef kAllBad[] = {{.kind = 3, .manual = false, .bad = true}};
// Output classes of group 1 bits 0x01, 0x02, 0x04 and 0x10, group 2 bits 0x01 and 0x08, and group
// 4 bit 0x80.
inline constexpr OutputClassDef kAllGood[] = {{.kind = 3, .manual = false, .bad = false}};

}  // namespace status

// Lists only code 0, and the response_code row passes highest 0 to match. That row sets no label
// and no handling, and takes classes {10, 12}.
inline constexpr EnumEntry kResponseCodes[] = {
    {0, "Success|fr|Succès|de|Erfolg|kt|seikou"},
};

// Each entry gives a mask, a text and the status class set. None lists output classes. The masks
// run from 0x02 to 0x40, and the comm_status row passes highest 0x40, the largest mask here.
inline constexpr BitEntry kCommStatusBits[] = {
    {0x02, "Buffer overflow|fr|Débordement tampon|de|Pufferüberlauf|kt|baltufwa- o-ba-huro-", status::kHardwareCorrectable},
    {0x08, "Longitudinal parity error|fr|Erreur parité longitudinale|de|Längsparitätsfehler", status::kHardwareCorrectable},
    {0x10, "Framing error|fr|Erreur trame|de|Formfehler|kt|hure-mu era-", status::kHardwareCorrectable},
    {0x20, "Overrun error|fr|Erreur cadence|de|Ueberlauffehler|kt|o-ba-rann era-", status::kHardwareCorrectable},
    {0x40, "Vertical parity error|fr|Erreur parité verticale|de|Vertikalparitätsfehl", status::kHardwareCorrectable},
};

// Positional layout: mask, text, status classes, output classes. The first four bits pass an empty
// class set so their output classes can follow. The last four give a class set but no output
// classes. All eight bits are present, and the device_status row is read-only with highest 0x80.
inline constexpr BitEntry kDeviceStatusBits[] = {
    {0x01,
     "Process applied to the primary variable is outside the operating limits of the field device"
     "|fr|Le procédé appliqué à la variable principale est hors des limites de fonctionnement de l'appareil de terrain"
     "|de|Der an der Primärvariablen anliegende Prozess liegt außerhalb der Betriebsgrenzen des Feldgeräts"
     "|kt|.b.PV.e. ni kakaru purosesu ga fwi-rudodebaisu no dousa hanni gai desu",
     {}, status::kDynamicBad},
    {0x02,
     "Process applied to the non-primary variable is outside the operating limits of the field device"
     "|fr|Le procédé appliqué à une variable non principale est hors des limites de fonctionnement de l'appareil de "
     "terrain"
     "|de|Der an einer Nicht-Primärvariablen anliegende Prozess liegt außerhalb der Betriebsgrenzen des Feldgeräts"
     "|kt|.b.PV.e. igai no hennsuu ni kakaru purosesu ga fwi-rudodebaisu no dousa hanni gai desu",
     {}, status::kDynamicBad},
    {0x04,
     "Analog output 1 and its digital representation are outside the operating range limits, and not responding to "
     "input"
     "|fr|La sortie analogique 1 et sa représentation numérique sont hors des limites de la plage de fonctionnement et "
     "ne répondent pas à l'entrée"
     "|de|Analogausgang 1 und seine digitale Darstellung liegen außerhalb der Grenzen des Betriebsbereichs und "
     "reagieren nicht auf den Eingang"
     "|kt|anarogu syuturyoku 1 to sono dezitaru ti ga dousa hanni gai de, nyuuryoku ni outou site imasenn",
     {}, status::kAnalogBad},
    {0x08,
     "Analog output 1 and its digital representation are in fixed mode, and not responsive to input changes"
     "|fr|La sortie analogique 1 et sa représentation numérique sont en mode fixe et ne répondent pas aux variations "
     "de l'entrée"
     "|de|Analogausgang 1 und seine digitale Darstellung sind im Festwertbetrieb und reagieren nicht auf "
     "Eingangsänderungen"
     "|kt|anarogu syuturyoku 1 to sono dezitaru ti ga kotei mo-do de, nyuuryoku no hennka ni outou site imasenn",
     {}, status::kAnalogManual},
    {0x10,
     "Field device has more status available"
     "|fr|L'appareil de terrain dispose d'autres informations d'état"
     "|de|Das Feldgerät hat weitere Statusinformationen"
     "|kt|fwi-rudodebaisu ni tuika no sute-tasu ga ari masu",
     status::kMoreStatus},
    {0x20,
     "A reset or self test of the field device has occurred, or power has been removed and reapplied"
     "|fr|Une réinitialisation ou un autotest de l'appareil de terrain a eu lieu, ou l'alimentation a été coupée puis "
     "rétablie"
     "|de|Ein Reset oder Selbsttest des Feldgeräts ist erfolgt, oder die Versorgung wurde aus- und wieder "
     "eingeschaltet"
     "|kt|fwi-rudodebaisu no risetto mataha ziko sinndann ga okonawareta ka, denngenn ga sai tounyuu saremasita",
     status::kMiscStatus},
    {0x40,
     "A modification has been made to the configuration of the field device"
     "|fr|La configuration de l'appareil de terrain a été modifiée"
     "|de|Die Konfiguration des Feldgeräts wurde geändert",
     status::kMiscIgnoreInTemporaryMaster},
    {0x80,
     "Field device has malfunctioned due to a hardware error or failure"
     "|fr|L'appareil de terrain est défaillant suite à une erreur ou une panne matérielle"
     "|de|Das Feldgerät ist wegen eines Hardwarefehlers oder -ausfalls gestört"
     "|kt|ha-dowhea era- mataha kosyou ni yori fwi-rudodebaisu ga fuguai desu",
     status::kMoreStatus},
};

// Every entry here gives both a status class set and an output class set. The EEPROM and software
// mismatch bits are the only uncorrectable ones. Bits 0x01, 0x02, 0x04 and 0x10 mark all outputs
// bad, and the rest only the dynamic variable.
inline constexpr BitEntry kStatusGroup1Bits[] = {
    {0x01, "EEPROM memory error|de|EEPROM-Speicherfehler", status::kStateHardwareUncorrectable, status::kAllBad},
    {0x02,
     "Instrument not calibrated, calibration data invalid, no user data or user data invalid(EEPROM error)|de|Gerät "
     "nicht abgeglichen, Abgleichdaten nicht gültig, keine Anwenderdaten vorhanden oder Anwenderdaten nicht "
     "gültig(EEPROM-Fehler)",
     status::kStateDataCorrectable, status::kAllBad},
    {0x04, "Transmitter malfunction. Software does not match hardware|de|Transmitter gestört. Gerätesoftware passt nicht "
           "zur Hardware",
     status::kStateSoftwareUncorrectable, status::kAllBad},
    {0x08, "Slope range exceeded or below range|de|Steilheitsbereich unter- oder überschritten", status::kStateMiscCorrectable,
     status::kDynamicBad},
    {0x10, "Cl sensor signal outside permitted range during slope calibration|de|Sensorsignal Cl bei "
           "Steilheitskalibrierung außerhalb des zulässigen Bereichs",
     status::kStateProcessCorrectable, status::kAllBad},
    {0x20, "pH value zero point too low or too high|de|pH-Wert-Nullpunkt zu gering oder zu hoch", status::kStateMiscCorrectable,
     status::kDynamicBad},
    {0x40, "ORP offset range exceeded or below range|de|Offset-Bereich Redox unter- oder überschritten",
     status::kStateMiscCorrectable, status::kDynamicBad},
    {0x80, "Sensor VRF zero point signal outside permitted range|de|Nullpunkt-Signal des Sensors VRF außerhalb des "
           "zulässigen Bereichs",
     status::kStateMiscCorrectable, status::kDynamicBad},
};

// Bits 0x01 to 0x20 are data correctable and 0x40 and 0x80 process correctable. Output classes
// vary per bit: all outputs for 0x01 and 0x08, the analog output for the two current output bits,
// and the dynamic variable for the others.
inline constexpr BitEntry kStatusGroup2Bits[] = {
    {0x01, "Distance between buffer 1 and buffer 2 calibration values too small (two-point calibration)|de|Abstand "
           "Kalibrierwert Puffer 1 zu Puffer 2 zu gering (Zweipunkt-Kalibrierung)",
     status::kStateDataCorrectable, status::kAllBad},
    {0x02, "Stability requirement for calibration not fulfilled|de|Stabilitätskriterium bei der Kalibrierung nicht "
           "erfüllt",
     status::kStateDataCorrectable, status::kDynamicBad},
    {0x04, "Distance between buffer value and zero point (pH 7) too small (single-point calibration)|de|Abstand "
           "Pufferwert zu Nullpunkt (pH 7) zu gering (Einpunkt-Kalibrierung)",
     status::kStateDataCorrectable, status::kDynamicBad},
    {0x08, "Calibration aborted|de|Kalibrierung abgebrochen", status::kStateDataCorrectable, status::kAllBad},
    {0x10, "Current output 1 parameter limits interchanged|de|Parametergrenzen Stromausgang 1 vertauscht",
     status::kStateDataCorrectable, status::kAnalogBad},
    {0x20, "Current output 2 parameter limits interchanged|de|Parametergrenzen Stromausgang 2 vertauscht",
     status::kStateDataCorrectable, status::kAnalogBad},
    {0x40, "Lower Cl/ClO2 measuring range exceeded|de|Messbereich Cl/ClO2 unterschritten", status::kStateProcessCorrectable,
     status::kDynamicBad},
    {0x80, "Upper Cl/ClO2 measuring range exceeded|de|Messbereich Cl/ClO2 überschritten", status::kStateProcessCorrectable,
     status::kDynamicBad},
};

// All eight bits share one class set and one output class set, process correctable and dynamic
// variable bad. The table differs from the others only in its texts.
inline constexpr BitEntry kStatusGroup3Bits[] = {
    {0x01, "Lower pH/mV measuring range exceeded|de|Messbereich pH/mV unterschritten", status::kStateProcessCorrectable,
     status::kDynamicBad},
    {0x02, "Upper pH/mV measuring range exceeded|de|Messbereich pH/mV überschritten", status::kStateProcessCorrectable,
     status::kDynamicBad},
    {0x04, "Lower temperature measuring range exceeded|de|Meßbereich Temperatur unterschritten",
     status::kStateProcessCorrectable, status::kDynamicBad},
    {0x08, "Upper temperature measuring range exceeded|de|Meßbereich Temperatur überschritten",
     status::kStateProcessCorrectable, status::kDynamicBad},
    {0x10, "Lower current output range 1 exceeded|de|Stromausgangsbereich 1 unterschritten", status::kStateProcessCorrectable,
     status::kDynamicBad},
    {0x20, "Upper current output range 1 exceeded|de|Stromausgangsbereich 1 überschritten", status::kStateProcessCorrectable,
     status::kDynamicBad},
    {0x40, "Lower current output range 2 exceeded|de|Stromausgangsbereich 2 unterschritten", status::kStateProcessCorrectable,
     status::kDynamicBad},
    {0x80, "Upper current output range 2 exceeded|de|Stromausgangsbereich 2 überschritten", status::kStateProcessCorrectable,
     status::kDynamicBad},
};

// The four limit contactor bits and the current simulation bit mark all outputs good, not bad. The
// two range bits mark the analog output bad. The service function bit is mode correctable and
// marks all outputs bad.
inline constexpr BitEntry kStatusGroup4Bits[] = {
    {0x01, "Alarm threshold for limit contactor 1 exceeded|de|Alarmschwelle Grenzwertgeber 1 überschritten",
     status::kStateProcessCorrectable, status::kAllGood},
    {0x02, "Alarm threshold for limit contactor 2 exceeded|de|Alarmschwelle Grenzwertgeber 2 überschritten",
     status::kStateProcessCorrectable, status::kAllGood},
    {0x04, "Alarm threshold for limit contactor 3 exceeded|de|Alarmschwelle Grenzwertgeber 3 überschritten",
     status::kStateProcessCorrectable, status::kAllGood},
    {0x08, "Alarm threshold for limit contactor 4 exceeded|de|Alarmschwelle Grenzwertgeber 4 überschritten",
     status::kStateProcessCorrectable, status::kAllGood},
    {0x10, "Current output 1 range too small|de|Bereich Stromausgang 1 zu klein", status::kStateDataCorrectable, status::kAnalogBad},
    {0x20, "Current output 2 range too small|de|Bereich Stromausgang 2 zu klein", status::kStateDataCorrectable, status::kAnalogBad},
    {0x40, "Current simulation active|de|Stromsimulation aktiv", status::kStateProcessCorrectable, status::kAllGood},
    {0x80, "Service function active|de|Servicefunktion aktiv", status::kStateModeCorrectable, status::kAllBad},
};

// A transmitter-specific status byte (command 48).
constexpr VariableDef statusGroup(std::string_view name, LocalizedText label, LocalizedText help,
                                  std::span<const BitEntry> bits) {
  // Every status byte built here is read-only and carries classes {8, 9, 10}. highest is fixed at
  // 0x80, which matches the four group tables, since each defines all eight bits. The name, label
  // and help are taken as given.
  return {.name = name,
          .label = label,
          .help = help,
          .classes = classFlags({8, 9, 10}),
          .type = {.kind = TypeKind::BitEnumerated, .size = 1, .highest = 0x80, .bits = bits},
          .handling = Handling::Read};
}

// ---------------------------------------------------------------------------
// Identity and configuration

inline constexpr EnumEntry kManufacturerIds[] = {
    {kManufacturerCode, "Korvath|kt|.b.Korvath.e."},
};

// Holds the single device type entry. Its value is kDeviceTypeCode, which the device_type row also
// uses as its highest value.
inline constexpr EnumEntry kDeviceTypes[] = {
    {kDeviceTypeCode, "Tarnelo QXR500"},
};

// Every physical signaling code the device may report reads "Bell 202 current".
inline constexpr EnumEntry kPhysicalSignalingCodeEntries[] = {
    {0, kBell202Current}, {1, kBell202Current}, {2, kBell202Current}, {4, kBell202Current},
    {5, kBell202Current}, {6, kBell202Current}, {7, kBell202Current},
};

// Bits whose texts are copied from `flag_assignment`.
inline constexpr BitEntry kDeviceFlagBits[] = {{0x01}, {0x02}, {0x04}};

// Values whose texts are copied from `burst_mode_control_code`.
inline constexpr EnumEntry kBurstModeSelectValues[] = {{0}, {1}};

inline constexpr EnumEntry kBurstOptions[] = {
    {1, "PV|fr|Variable principale|de|Hauptvariable|kt|.b.PV.e.",
     "Primary Variable|fr|Variable principale|de|Primärvariable|kt|puraimari hennsuu"},
    {2, "% range/current|fr|% échelle & courant|de|% Meßspanne/Strom|kt|% rennzi/dennryuu",
     "Percent of Range of the Primary Variable and Analog Output 1 Current|fr|Pourcentage d'échelle de la variable "
     "principale et courant de la sortie analogique 1|de|Prozent der Messspanne der Primärvariablen und Strom des "
     "Analogausgangs 1|kt|puraimari hennsuu no rennzi % to anarogu syuturyoku 1 no dennryuu"},
    {3, "Process vars/crnt|fr|Var proc/courant|de|Proz.variab/Strom|kt|purosesu bariaburu/dennryuu",
     "All Dynamic Process Variables and Analog Output 1 Current|fr|Toutes les variables dynamiques du procédé et "
     "courant de la sortie analogique 1|de|Alle dynamischen Prozessvariablen und Strom des Analogausgangs 1|kt|subete "
     "no dainamikku purosesu hennsuu to anarogu syuturyoku 1 no dennryuu"},
};

// ---------------------------------------------------------------------------
// The rows

inline constexpr auto kStandardVariables = std::to_array<VariableDef>({
    codeTable("unique_device_type_code", classFlags({7}), 254, kUniqueDeviceTypeCodes),
    codeTable("rosemount_model_code", classFlags({12}), 20, kRosemountModelCodes),
    codeTable("rosemount_analytical_model_code", classFlags({12}), 11, kRosemountAnalyticalModelCodes),
    codeTable("kayray_model_code", classFlags({12}), 15, kKayrayModelCodes),
    codeTable("micro_motion_model_code", classFlags({12}), 21, kMicroMotionModelCodes),
    codeTable("units_code", classFlags({12}), 253, kUnitCodes),
    codeTable("transfer_function_code", classFlags({12}), 253, kTransferFunctionCodes),
    codeTable("material_code", classFlags({12}), 253, kMaterialCodes),
    codeTable("alarm_selection_code", classFlags({12}), 253, kAlarmSelectionCodes),
    codeTable("write_protect_code", classFlags({12}), 253, kWriteProtectCodes),
    codeTable("company_identification_code", classFlags({12}), 253, kManufacturerCodes),
    codeTable("burst_mode_control_code", classFlags({12}), 253, kBurstModeControlCodes),
    codeTable("physical_signaling_codes", classFlags({12}), 2, kPhysicalSignalingCodes),
    codeTable("flag_assignment", classFlags({12}), 4, kFlagAssignments),
    codeTable("operating_mode_code", classFlags({8}), 0, kOperatingModeCodes),
    codeTable("analog_output_numbers_code", classFlags({12}), 4, kAnalogOutputNumbers),

    {.name = "response_code",
     .help = "Command Specific Response Code- Data that is returned in the Field Device response, that indicates the "
             "relative success of the Command sent in the Host request. This information may relate to the Data of "
             "the Host request or to the command itself."
             "|fr|Code de réponse spécifique à la commande- Données renvoyées dans la réponse de l'appareil de "
             "terrain, qui indiquent le succès relatif de la commande envoyée dans la requête de l'hôte. Cette "
             "information peut concerner les données de la requête de l'hôte ou la commande elle-même."
             "|de|Befehlsspezifischer Antwortcode- Daten, die in der Antwort des Feldgeräts zurückgegeben werden und "
             "den relativen Erfolg des in der Anfrage des Hosts gesendeten Befehls angeben. Diese Information kann "
             "sich auf die Daten der Anfrage des Hosts oder auf den Befehl selbst beziehen.",
     .classes = classFlags({10, 12}),
     .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = 0, .entries = kResponseCodes}},
    {.name = "comm_status",
     .help = "Communications Error Summary- The Field Device has detected the following error condition while "
             "attempting to receive the Host request. Therefore the Command was not accepted, and the Host request "
             "caused no change to occur in the Field Device."
             "|fr|Résumé des erreurs de communication- L'appareil de terrain a détecté la condition d'erreur suivante "
             "en tentant de recevoir la requête de l'hôte. La commande n'a donc pas été acceptée et la requête de "
             "l'hôte n'a provoqué aucun changement dans l'appareil de terrain."
             "|de|Zusammenfassung der Kommunikationsfehler- Das Feldgerät hat beim Empfang der Anfrage des Hosts den "
             "folgenden Fehlerzustand erkannt. Der Befehl wurde daher nicht angenommen, und die Anfrage des Hosts hat "
             "im Feldgerät keine Änderung bewirkt."
             "|kt|tuusinn era- no gaiyou- fwi-rudodebaisu ha hosuto no rikuesuto wo zyusinn suru sai ni tugi no era- "
             "wo kennsyutu simasita. sitagatte komanndo ha uketuke rarezu, hosuto no rikuesuto ni yoru "
             "fwi-rudodebaisu no hennkou ha ari masenn.",
     .classes = classFlags({7, 9, 10}),
     .type = {.kind = TypeKind::BitEnumerated, .size = 1, .highest = 0x40, .bits = kCommStatusBits}},
    {.name = "device_status",
     .label = "Device status|de|Gerätestatus",
     .help = "Field Device Status- Data indicating that the Field Device has detected condition(s) in the Field "
             "Device relating to: its hardware / the validity of a variable / its operating status / an internal "
             "process."
             "|fr|État de l'appareil de terrain- Données indiquant que l'appareil de terrain a détecté une ou "
             "plusieurs conditions concernant : son matériel / la validité d'une variable / son état de "
             "fonctionnement / un processus interne."
             "|de|Feldgerätestatus- Daten, die anzeigen, dass das Feldgerät einen oder mehrere Zustände erkannt hat, "
             "die Folgendes betreffen: seine Hardware / die Gültigkeit einer Variablen / seinen Betriebszustand / "
             "einen internen Prozess."
             "|kt|fwi-rudodebaisu sute-tasu- fwi-rudodebaisu ga tugi ni kannsuru zyoutai wo kennsyutu sita koto wo "
             "simesu de-ta: ha-dowhea / hennsuu no yuukousei / dousa zyoutai / naibu purosesu.",
     .classes = classFlags({7, 9, 10}),
     .type = {.kind = TypeKind::BitEnumerated, .size = 1, .highest = 0x80, .bits = kDeviceStatusBits},
     .handling = Handling::Read},

    {.name = "manufacturer_id",
     .label = "Manufacturer|fr|Fabricant|de|Hersteller|kt|me-ka-",
     .help = "Manufacturer Identification Code- References a specific manufacturer, which is usually a company name, "
             "that is responsible for the manufacture of this Field Device."
             "|fr|Code d'identification du fabricant- Désigne un fabricant précis, généralement un nom de société, "
             "responsable de la fabrication de cet appareil de terrain."
             "|de|Herstellerkennung- Verweist auf einen bestimmten Hersteller, meist einen Firmennamen, der für die "
             "Herstellung dieses Feldgeräts verantwortlich ist."
             "|kt|me-ka- sikibetu ko-do- kono fwi-rudodebaisu no seizou ni sekininn wo motu me-ka- (tuuzyou ha "
             "kaisya mei) wo simesi masu.",
     .classes = classFlags({7}),
     .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = kManufacturerCode, .entries = kManufacturerIds},
     .handling = Handling::Read},
    {.name = "device_type",
     .label = "Model|fr|Type d'instrument|de|Gerätetyp|kt|moderu",
     .help = "Model- References the type of Field Device, usually an advertised model number, that is unique to a "
             "single manufacturer."
             "|fr|Modèle- Désigne le type d'appareil de terrain, généralement une référence commerciale, propre à un "
             "seul fabricant."
             "|de|Modell- Verweist auf den Feldgerätetyp, meist eine veröffentlichte Modellnummer, die nur bei einem "
             "Hersteller vorkommt."
             "|kt|moderu- fwi-rudodebaisu no taipu (tuuzyou ha kouhyou sareta moderu banngou) wo simesi, me-ka- goto "
             "ni koyuu desu.",
     .classes = classFlags({7}),
     .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = kDeviceTypeCode, .entries = kDeviceTypes},
     .handling = Handling::Read},
    {.name = "request_preambles",
     .label = "Num req preams|fr|Nbr préamb requis|de|Anz.ben.Einleit.|kt|puriannburusuu",
     .help = "Number of Request Preambles- Number of Preambles required from the Host request by the Field Device."
             "|fr|Nombre de préambules de requête- Nombre de préambules que l'appareil de terrain exige dans la "
             "requête de l'hôte."
             "|de|Anzahl der Anfrage-Präambeln- Anzahl der Präambeln, die das Feldgerät in der Anfrage des Hosts "
             "benötigt."
             "|kt|rikuesuto puriannburu suu- fwi-rudodebaisu ga hosuto no rikuesuto ni yousei suru puriannburu no "
             "kazu.",
     .classes = classFlags({7}),
     .type = {.kind = TypeKind::Unsigned, .size = 1, .min = 2, .max = 20},
     .handling = Handling::Read},
    {.name = "universal_revision",
     .label = "Universal rev|fr|Indice universel|de|Universal Rev.|kt|yuniba-saru rebizyonn",
     .help = "Universal Revision- Revision of the Universal Device Description, that the Field Device conforms to."
             "|fr|Indice universel- Indice de la description d'appareil universelle à laquelle l'appareil de terrain "
             "est conforme."
             "|de|Universal-Revision- Revision der universellen Gerätebeschreibung, der das Feldgerät entspricht."
             "|kt|yuniba-saru rebizyonn- fwi-rudodebaisu ga zyunkyo suru yuniba-saru debaisu disukuripusyonn no "
             "rebizyonn.",
     .classes = classFlags({7}),
     .type = {.kind = TypeKind::Unsigned, .size = 1, .max = 253},
     .handling = Handling::Read},
    {.name = "transmitter_revision",
     .label = "Fld dev rev|fr|Indice instrument|de|Feldgeräte Rev.|kt|fwi-rudodebaisu rebizyonn",
     .help = "Field Device Revision- Revision of the Field Device Specific Device Description, that the Field Device "
             "conforms to."
             "|fr|Indice de l'appareil de terrain- Indice de la description spécifique de l'appareil de terrain à "
             "laquelle l'appareil de terrain est conforme."
             "|de|Feldgeräte-Revision- Revision der feldgerätespezifischen Gerätebeschreibung, der das Feldgerät "
             "entspricht."
             "|kt|fwi-rudodebaisu rebizyonn- fwi-rudodebaisu ga zyunkyo suru fwi-rudodebaisu koyuu no debaisu "
             "disukuripusyonn no rebizyonn.",
     .classes = classFlags({7}),
     .type = {.kind = TypeKind::Unsigned, .size = 1, .min = 2, .max = 2},
     .handling = Handling::Read},
    {.name = "software_revision",
     .label = "Software rev|fr|Indice logiciel|de|Software Rev.|kt|sohutowhea rebizyonn",
     .help = "Field Device Software Revision- This revision corresponds to the software or firmware, that is embedded "
             "in the Field Device."
             "|fr|Indice logiciel de l'appareil de terrain- Cet indice correspond au logiciel ou micrologiciel "
             "intégré dans l'appareil de terrain."
             "|de|Software-Revision des Feldgeräts- Diese Revision entspricht der im Feldgerät eingebetteten "
             "Software oder Firmware."
             "|kt|fwi-rudodebaisu sohutowhea rebizyonn- fwi-rudodebaisu ni kumikomareta sohutowhea mataha "
             "fa-muwhea no rebizyonn.",
     .classes = classFlags({8}),
     .type = {.kind = TypeKind::Unsigned, .size = 1, .max = 253},
     .handling = Handling::Read},
    {.name = "hardware_revision",
     .label = "Hardware rev|fr|Indice matériel|de|Hardware Rev.|kt|ha-dowhea rebizyonn",
     .help = "Hardware Revision- Revision that corresponds to the electronics hardware of the Field Device."
             "|fr|Indice matériel- Indice correspondant au matériel électronique de l'appareil de terrain."
             "|de|Hardware-Revision- Revision der Elektronik-Hardware des Feldgeräts."
             "|kt|ha-dowhea rebizyonn- fwi-rudodebaisu no dennsi ha-dowhea no rebizyonn.",
     .classes = classFlags({8}),
     .type = {.kind = TypeKind::Unsigned, .size = 1},
     .handling = Handling::Read},
    {.name = "physical_signaling_code",
     .label = "Physicl signl code|fr|Code signal phys|de|Code phys.Sign.|kt|fwizikaru sigunaru ko-do",
     .help = "Physical Signaling Code- The Physical Signaling Code describes the type of Physical Layer that has "
             "been implemented in the hardware that is responsible for the HART Communication port."
             "|fr|Code de signalisation physique- Le code de signalisation physique décrit le type de couche "
             "physique implémentée dans le matériel responsable du port de communication HART."
             "|de|Code der physikalischen Signalisierung- Der Code beschreibt die Art der physikalischen Schicht, die "
             "in der für den HART-Kommunikationsanschluss zuständigen Hardware implementiert ist."
             "|kt|fwizikaru sigunaru ko-do- .b.HART.e. tuusinn po-to wo tanntou suru ha-dowhea ni zissou sareta "
             "buturi sou no syurui wo simesi masu.",
     .classes = classFlags({8}),
     .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = 7, .entries = kPhysicalSignalingCodeEntries},
     .handling = Handling::Read},
    {.name = "device_flags",
     .label = "Dev flags|fr|Fanions instrument|de|Gerätekennzeichen|kt|debaisu sirusi",
     .help = "Field Device Flags- Describes special features of the Field Device that affect the Data Link Layer."
             "|fr|Fanions de l'appareil de terrain- Décrit des caractéristiques particulières de l'appareil de "
             "terrain qui affectent la couche liaison de données."
             "|de|Feldgeräte-Kennzeichen- Beschreibt besondere Merkmale des Feldgeräts, die die Sicherungsschicht "
             "betreffen.",
     .classes = classFlags({7}),
     .type = {.kind = TypeKind::BitEnumerated,
              .size = 1,
              .highest = 0x04,
              .bits = kDeviceFlagBits,
              .copyFrom = "flag_assignment"},
     .handling = Handling::Read},
    {.name = "device_id",
     .label = "Dev id|fr|Id instrument|de|Gerätebezeichnung|kt|debaisu .b.ID.e.",
     .help = "Field Device Identification- Uniquely identifies the Field Device when combined with the Manufacturer "
             "Identification and Device Type. Therefore, this variable cannot be modified by the Host user."
             "|fr|Identification de l'appareil de terrain- Identifie de manière unique l'appareil de terrain en "
             "combinaison avec l'identification du fabricant et le type d'appareil. Cette variable ne peut donc pas "
             "être modifiée par l'utilisateur de l'hôte."
             "|de|Feldgerätekennung- Kennzeichnet das Feldgerät zusammen mit der Herstellerkennung und dem Gerätetyp "
             "eindeutig. Deshalb kann diese Variable vom Benutzer des Hosts nicht geändert werden."
             "|kt|fwi-rudodebaisu .b.ID.e.- me-ka- .b.ID.e. oyobi debaisu taipu to kumiawasete fwi-rudodebaisu wo "
             "itii ni sikibetu simasu. sitagatte kono hennsuu ha hosuto no yu-za- ga hennkou dekimasenn.",
     .classes = classFlags({7}),
     .type = {.kind = TypeKind::Unsigned, .size = 3},
     .handling = Handling::Read},
    {.name = "polling_address",
     .label = "Poll addr|fr|Adresse|de|Aufrufadresse|kt|po-ru adoresu",
     .help = "Polling Address- Address used by the Host to identify a Field Device, and changeable by the User to "
             "control: the Multidrop Mode for Analog Output 1), and the Analog Output Fixed Mode of Analog Output 1)."
             "|fr|Adresse d'interrogation- Adresse utilisée par l'hôte pour identifier un appareil de terrain, "
             "modifiable par l'utilisateur pour commander : le mode multipoint de la sortie analogique 1, et le mode "
             "fixe de la sortie analogique 1."
             "|de|Abfrageadresse- Adresse, mit der der Host ein Feldgerät identifiziert; der Benutzer kann sie "
             "ändern, um zu steuern: den Multidrop-Betrieb von Analogausgang 1 und den Festwertbetrieb von "
             "Analogausgang 1."
             "|kt|po-ringu adoresu- hosuto ga fwi-rudodebaisu wo sikibetu suru adoresu. yu-za- ga hennkou site tugi "
             "wo seigyo dekimasu: anarogu syuturyoku 1 no maruti doroltupu mo-do, anarogu syuturyoku 1 no kotei "
             "mo-do.",
     .classes = classFlags({7}),
     .type = {.kind = TypeKind::Unsigned, .size = 1, .max = 15},
     .handling = Handling::Write},
    {.name = "tag",
     .label = "Tag|fr|Référence|de|Instr.kennzeichen|kt|tagu",
     .help = "Tag- Text that is associated with the Field Device installation. This text can be used by the user in "
             "any way. A recommended use is as a unique label to a plant that correlates to a Field Device label: a "
             "plant drawing, or on a Control System. This variable is also used as a type of data link layer address "
             "handle."
             "|fr|Référence- Texte associé à l'installation de l'appareil de terrain. L'utilisateur peut l'employer "
             "librement. Il est recommandé de l'utiliser comme repère unique dans l'installation, correspondant au "
             "repère de l'appareil de terrain : sur un plan de l'installation ou dans un système de "
             "contrôle-commande. Cette variable sert aussi d'adresse au niveau de la couche liaison de données."
             "|de|Instrumentenkennzeichen- Text, der der Installation des Feldgeräts zugeordnet ist. Der Benutzer "
             "kann diesen Text beliebig verwenden. Empfohlen wird die Verwendung als eindeutige "
             "Anlagenkennzeichnung, die dem Kennzeichen des Feldgeräts entspricht: in einer Anlagenzeichnung oder in "
             "einem Leitsystem. Diese Variable dient auch als eine Art Adresse der Sicherungsschicht."
             "|kt|tagu- fwi-rudodebaisu no setti ni kannrenn suru tekisuto. yu-za- ga ziyuu ni siyou dekimasu. "
             "suisyou sareru siyou hou ha, fwi-rudodebaisu no hyouzi ni taiou suru purannto no koyuu na hyouzi "
             "(purannto zumenn mataha seigyo sisutemu ue) desu. kono hennsuu ha de-ta rinnku sou no adoresu to site "
             "mo siyou saremasu.",
     .classes = classFlags({8}),
     .type = {.kind = TypeKind::PackedAscii, .size = 8}},
    {.name = "message",
     .label = "Message|fr|Message|de|Nachricht|kt|meltuse-zi",
     .help = "Message- Text that is associated with the Field Device. This text can be used by the user in any way. "
             "There is no recommended use."
             "|fr|Message- Texte associé à l'appareil de terrain. L'utilisateur peut l'employer librement. Aucun "
             "usage n'est recommandé."
             "|de|Nachricht- Text, der dem Feldgerät zugeordnet ist. Der Benutzer kann diesen Text beliebig "
             "verwenden. Es gibt keine empfohlene Verwendung."
             "|kt|meltuse-zi- fwi-rudodebaisu ni kannrenn suru tekisuto. yu-za- ga ziyuu ni siyou dekimasu. suisyou "
             "sareru siyou hou ha ari masenn.",
     .classes = classFlags({8}),
     .type = {.kind = TypeKind::PackedAscii, .size = 32}},
    {.name = "descriptor",
     .label = "Descriptor|fr|Descripteur|de|Beschreibung|kt|kizyutu",
     .help = "Descriptor- Text that is associated with the Field Device. This text can be used by the user in any "
             "way. There is no specific recommended use."
             "|fr|Descripteur- Texte associé à l'appareil de terrain. L'utilisateur peut l'employer librement. Aucun "
             "usage particulier n'est recommandé."
             "|de|Beschreibung- Text, der dem Feldgerät zugeordnet ist. Der Benutzer kann diesen Text beliebig "
             "verwenden. Es gibt keine besondere empfohlene Verwendung."
             "|kt|kizyutu- fwi-rudodebaisu ni kannrenn suru tekisuto. yu-za- ga ziyuu ni siyou dekimasu. tokuni "
             "suisyou sareru siyou hou ha ari masenn.",
     .classes = classFlags({8}),
     .type = {.kind = TypeKind::PackedAscii, .size = 16}},
    {.name = "date",
     .label = "Date|fr|Date|de|Datum|kt|hiduke",
     .help = "Date- Gregorian calendar date that is stored in the Field Device. This date can be used by the user in "
             "any way. There is no specific recommended use."
             "|fr|Date- Date du calendrier grégorien enregistrée dans l'appareil de terrain. L'utilisateur peut "
             "l'employer librement. Aucun usage particulier n'est recommandé."
             "|de|Datum- Datum des gregorianischen Kalenders, das im Feldgerät gespeichert ist. Der Benutzer kann "
             "dieses Datum beliebig verwenden. Es gibt keine besondere empfohlene Verwendung."
             "|kt|hiduke- fwi-rudodebaisu ni kiroku sareta seireki no hiduke. yu-za- ga ziyuu ni siyou dekimasu. "
             "tokuni suisyou sareru siyou hou ha ari masenn.",
     .classes = classFlags({8}),
     .type = {.kind = TypeKind::Date, .size = 3}},
    {.name = "write_protect",
     .label = "Write protect|fr|Protect en écrit|de|Schreibgeschützt|kt|kakikomikinnsi",
     .help = "Write Protect Mode- Indicates whether variables can be written to the Field Device, or whether "
             "commands that cause actions, to be performed in the Field Device, can or cannot occur. Depending on the "
             "Field Device, this is a mode that is controllable by the user, either via the Field Device hardware or "
             "the HART Protocol."
             "|fr|Mode protection en écriture- Indique si des variables peuvent être écrites dans l'appareil de "
             "terrain, et si des commandes déclenchant des actions dans l'appareil de terrain peuvent ou non être "
             "exécutées. Selon l'appareil de terrain, l'utilisateur peut commander ce mode par le matériel de "
             "l'appareil de terrain ou par le protocole HART."
             "|de|Schreibschutz- Gibt an, ob Variablen in das Feldgerät geschrieben werden können und ob Befehle, die "
             "Aktionen im Feldgerät auslösen, ausgeführt werden können. Je nach Feldgerät kann der Benutzer diesen "
             "Modus über die Hardware des Feldgeräts oder über das HART-Protokoll steuern."
             "|kt|kakikomi kinnsi mo-do- fwi-rudodebaisu he no hennsuu no kakikomi, oyobi fwi-rudodebaisu de dousa "
             "wo okonau komanndo no zikkou ga kanou ka dou ka wo simesi masu. fwi-rudodebaisu ni yotte ha, "
             "fwi-rudodebaisu no ha-dowhea mataha .b.HART.e. purotokoru de yu-za- ga seigyo dekiru mo-do desu.",
     .classes = classFlags({8}),
     .type = {.kind = TypeKind::Enumerated,
              .size = 1,
              .highest = 253,
              .entries = kWriteProtectCodes,
              .copyFrom = "write_protect_code"},
     .handling = Handling::Read},
    {.name = "private_label_distributor",
     .label = "Distributor|fr|Distributeur|de|Vertreiber|kt|dhisutoribyu-ta-",
     .help = "Private Label Distributor- References the company that is responsible for the distribution of this "
             "Field Device to customers."
             "|fr|Distributeur- Désigne la société responsable de la distribution de cet appareil de terrain auprès "
             "des clients."
             "|de|Vertreiber- Verweist auf das Unternehmen, das für den Vertrieb dieses Feldgeräts an Kunden "
             "verantwortlich ist."
             "|kt|dhisutoribyu-ta-- kono fwi-rudodebaisu no kokyaku he no hannbai ni sekininn wo motu kaisya wo "
             "simesi masu.",
     .classes = classFlags({8}),
     .type = {.kind = TypeKind::Enumerated,
              .size = 1,
              .highest = 253,
              .entries = kManufacturerCodes,
              .copyFrom = "company_identification_code"},
     .handling = Handling::Read},
    {.name = "final_assembly_number",
     .label = "Final asmbly num|fr|Numéro ens final|de|Werknummer|kt|seizoubanngou",
     .help = "Final Assembly Number- Number that is used for identification purposes, and is associated with the "
             "overall Field Device."
             "|fr|Numéro d'ensemble final- Numéro servant à l'identification et associé à l'appareil de terrain dans "
             "son ensemble."
             "|de|Werknummer- Nummer, die zur Identifikation dient und dem gesamten Feldgerät zugeordnet ist."
             "|kt|seizou banngou- sikibetu no tame ni siyou sare, fwi-rudodebaisu zentai ni kannrenn suru banngou.",
     .classes = classFlags({8}),
     .type = {.kind = TypeKind::Unsigned, .size = 3, .edit = "8u", .max = 16777215}},
    statusGroup("xmtr_specific_status_0", "Status group 1|fr|Groupe états 1|de|Zustandsgruppe 1|kt|sute-tasu guru-pu1",
                "Field Device Specific Status Byte 1- Data that has Field Device status information relating to: "
                "failures / warnings / status of process's."
                "|fr|Octet d'état spécifique de l'appareil de terrain 1- Données contenant des informations d'état de "
                "l'appareil de terrain concernant : les défaillances / les avertissements / l'état du procédé."
                "|de|Feldgerätespezifisches Statusbyte 1- Daten mit Statusinformationen des Feldgeräts zu: Ausfällen "
                "/ Warnungen / Prozesszustand."
                "|kt|fwi-rudodebaisu koyuu sute-tasu .b.Byte 1.e.- tugi ni kannsuru fwi-rudodebaisu no sute-tasu "
                "zyouhou: kosyou / keikoku / purosesu no zyoutai.",
                kStatusGroup1Bits),
    statusGroup("xmtr_specific_status_1", "Status group 2|fr|Groupe états 2|de|Zustandsgruppe 2|kt|sute-tasu guru-pu2",
                "Field Device Specific Status Byte 2- Data that has Field Device status information relating to: "
                "failures / warnings / status of process's."
                "|fr|Octet d'état spécifique de l'appareil de terrain 2- Données contenant des informations d'état de "
                "l'appareil de terrain concernant : les défaillances / les avertissements / l'état du procédé."
                "|de|Feldgerätespezifisches Statusbyte 2- Daten mit Statusinformationen des Feldgeräts zu: Ausfällen "
                "/ Warnungen / Prozesszustand."
                "|kt|fwi-rudodebaisu koyuu sute-tasu .b.Byte 2.e.- tugi ni kannsuru fwi-rudodebaisu no sute-tasu "
                "zyouhou: kosyou / keikoku / purosesu no zyoutai.",
                kStatusGroup2Bits),
    statusGroup("xmtr_specific_status_2", "Status group 3|fr|Groupe états 3|de|Zustandsgruppe 3|kt|sute-tasu guru-pu3",
                "Field Device Specific Status Byte 3- Data that has Field Device status information relating to: "
                "failures / warnings / status of process's."
                "|fr|Octet d'état spécifique de l'appareil de terrain 3- Données contenant des informations d'état de "
                "l'appareil de terrain concernant : les défaillances / les avertissements / l'état du procédé."
                "|de|Feldgerätespezifisches Statusbyte 3- Daten mit Statusinformationen des Feldgeräts zu: Ausfällen "
                "/ Warnungen / Prozesszustand."
                "|kt|fwi-rudodebaisu koyuu sute-tasu .b.Byte 3.e.- tugi ni kannsuru fwi-rudodebaisu no sute-tasu "
                "zyouhou: kosyou / keikoku / purosesu no zyoutai.",
                kStatusGroup3Bits),
    statusGroup("xmtr_specific_status_3", "Status group 4|fr|Groupe états 4|de|Zustandsgruppe 4|kt|sute-tasu guru-pu4",
                "Field Device Specific Status Byte 4- Data that has Field Device status information relating to: "
                "failures / warnings / status of process's."
                "|fr|Octet d'état spécifique de l'appareil de terrain 4- Données contenant des informations d'état de "
                "l'appareil de terrain concernant : les défaillances / les avertissements / l'état du procédé."
                "|de|Feldgerätespezifisches Statusbyte 4- Daten mit Statusinformationen des Feldgeräts zu: Ausfällen "
                "/ Warnungen / Prozesszustand."
                "|kt|fwi-rudodebaisu koyuu sute-tasu .b.Byte 4.e.- tugi ni kannsuru fwi-rudodebaisu no sute-tasu "
                "zyouhou: kosyou / keikoku / purosesu no zyoutai.",
                kStatusGroup4Bits),
    {.name = "response_preambles",
     .label = "Num resp preams|fr|Nbre préamb req|de|Anz.Antw.Einl.|kt|puriannburusuu",
     .help = "Number of Response Preambles- Number of Preambles to be sent in the response message from the Field "
             "Device to the Host."
             "|fr|Nombre de préambules de réponse- Nombre de préambules envoyés dans le message de réponse de "
             "l'appareil de terrain à l'hôte."
             "|de|Anzahl der Antwort-Präambeln- Anzahl der Präambeln, die in der Antwort des Feldgeräts an den Host "
             "gesendet werden."
             "|kt|resuponnsu puriannburu suu- fwi-rudodebaisu kara hosuto he no outou meltuse-zi de sousinn sareru "
             "puriannburu no kazu.",
     .classes = classFlags({7}),
     .type = {.kind = TypeKind::Unsigned, .size = 1},
     .handling = Handling::Write},
    {.name = "burst_command_number",
     .label = "Burst option|fr|Option rafale|de|Burst-Option|kt|ba-suto opusyonn",
     .help = "Burst Option- Selects the variable(s) that will be Bursted if Burst Mode is enabled."
             "|fr|Option rafale- Sélectionne la ou les variables émises en rafale lorsque le mode rafale est activé."
             "|de|Burst-Option- Wählt die Variable(n), die bei aktiviertem Burst-Betrieb gesendet werden."
             "|kt|ba-suto opusyonn- ba-suto mo-do ga yuukou no toki ni ba-suto sousinn sareru hennsuu wo senntaku "
             "simasu.",
     .classes = classFlags({7}),
     .type = {.kind = TypeKind::Enumerated, .size = 1, .highest = 3, .entries = kBurstOptions},
     .handling = Handling::Write},
    {.name = "burst_mode_select",
     .label = "Burst mode|fr|Mode rafale|de|Burst-Betriebsart|kt|ba-sutomo-do",
     .help = "Burst Mode Select- Selects the mode for the Burst Mode functionality. If Burst is enabled the Field "
             "Device will generate HART messages on the Link without individual requests from the Host."
             "|fr|Sélection du mode rafale- Sélectionne le mode de la fonction rafale. Si la rafale est activée, "
             "l'appareil de terrain émet des messages HART sur la liaison sans requête individuelle de l'hôte."
             "|de|Auswahl Burst-Betrieb- Wählt den Modus der Burst-Funktion. Bei aktiviertem Burst erzeugt das "
             "Feldgerät HART-Nachrichten auf der Leitung ohne einzelne Anfragen des Hosts."
             "|kt|ba-suto mo-do senntaku- ba-suto kinou no mo-do wo senntaku simasu. ba-suto ga yuukou no baai, "
             "fwi-rudodebaisu ha hosuto kara no kobetu rikuesuto nasi ni rinnku zyou ni .b.HART.e. meltuse-zi wo "
             "hassei simasu.",
     .classes = classFlags({7}),
     .type = {.kind = TypeKind::Enumerated,
              .size = 1,
              .highest = 1,
              .entries = kBurstModeSelectValues,
              .copyFrom = "burst_mode_control_code"},
     .handling = Handling::Write},
});

}  // namespace standard

using standard::kDeviceTypeCode;
using standard::kManufacturerCode;
using standard::kStandardVariables;

}  // namespace qxr::variables
