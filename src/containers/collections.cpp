// The collections: the properties of the two dynamic variables, reached
// through the array dynamic_variables, and the tag and polling address of the
// device. One master list in registration order; one builder walks a row's
// members.
#include "containers/collections.h"
#include "containers/rows.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "kit/exact_map.h"
#include "text/localized.h"
#include "variables/catalogue.h"

namespace qxr::containers::collections {
namespace {

using text::LocalizedText;

// Texts of the members both dynamic variables have.
constexpr LocalizedText kUnitDescription = "Unit|fr|Unité phys|de|Phys.Einheit|kt|tanni";
// Shared by the DIGITAL_UNITS member of both dynamic variables, so one edit changes the help of
// both.
constexpr LocalizedText kUnitHelp =
    "Field Device Variable Unit- Engineering unit to be displayed with the Digital Value representation, Minimum "
    "Span, Upper Range Value, Lower Range Value, Lower Sensor Limit, and Upper Sensor Limit."
    "|fr|Unité de la variable de l'instrument- Unité physique affichée avec la valeur numérique, l'étendue minimale, "
    "la valeur haute et la valeur basse d'échelle, la limite basse et la limite haute du capteur."
    "|de|Einheit der Feldgerätevariable- Physikalische Einheit, die mit dem Digitalwert, der minimalen Meßspanne, dem "
    "Meßende, dem Meßanfang, der unteren und der oberen Sensorgrenze angezeigt wird."
    "|kt|fwi-rudodebaisu hennsuuno tanni- dezitaru ti, saisyou supann, .b.Upper .e.rennzi, .b.Lower .e.rennzi, "
    "sennsa-no kagenn to zyougennni hyouzisareru kougyou tanni.";
// Shared by the DIGITAL_VALUE member of both dynamic variables. Neither of those members sets a
// description.
constexpr LocalizedText kValueHelp =
    "Field Device Variable Value- Digital value that changes magnitude with respect to time with no user "
    "intervention."
    "|fr|Valeur de la variable de l'instrument- Valeur numérique qui varie dans le temps sans intervention de "
    "l'utilisateur."
    "|de|Wert der Feldgerätevariable- Digitalwert, der sich ohne Eingriff des Benutzers mit der Zeit ändert."
    "|kt|fwi-rudodebaisu hennsuuno ti- yu-zano sousanasini zikanntotomoni ookisaga hennkasuru dezitaru ti.";

// The fifteen members of meas_var_pv. meas_value_units_pv backs both DIGITAL_UNITS and
// RANGE_UNITS, which is allowed because wellFormed demands unique member names, not unique
// variables. DIGITAL_VALUE refers to manu_meas_value_pv, parameter 0 of variable_array_main.
constexpr MemberDef kPrimaryMembers[] = {
    {.name = "DIGITAL_UNITS", .variable = "meas_value_units_pv", .description = kUnitDescription, .help = kUnitHelp},
    {.name = "DIGITAL_VALUE", .variable = "manu_meas_value_pv", .help = kValueHelp},
    {.name = "ANALOG_VALUE",
     .variable = "meas_analog_value",
     .description = "AO|fr|AO|de|Analogausgang|kt|.b.AO.e.",
     .help = "Analog Output- Measurable physical output which changes with respect to time, without user "
             "intervention."
             "|fr|Sortie analogique- Sortie physique mesurable qui varie dans le temps sans intervention de "
             "l'utilisateur."
             "|de|Analogausgang- Meßbares physikalisches Ausgangssignal, das sich ohne Eingriff des Benutzers mit "
             "der Zeit ändert."
             "|kt|anarogu syutuyoku- yu-zano sousanasini zikanntotomoni hennkasuru sokuteikanouna "
             "butturitekina syutuyoku."},
    {.name = "PERCENT_RANGE",
     .variable = "meas_percent_range",
     .description = "% rnge|fr|% éch|de|% Meßspanne|kt|% rennzi",
     .help = "Percent of Range- Variable that tracks the Digital Value representation with respect to the range "
             "defined by the Lower Range Value and Upper Range Value, for normal operating modes. The units of this "
             "variable are always in percent."
             "|fr|Pourcentage d'échelle- Variable qui suit la valeur numérique par rapport à l'échelle définie par "
             "la valeur basse et la valeur haute d'échelle, en mode de fonctionnement normal. L'unité de cette "
             "variable est toujours le pourcentage."
             "|de|Prozent der Meßspanne- Variable, die im Normalbetrieb den Digitalwert bezogen auf die durch "
             "Meßanfang und Meßende festgelegte Spanne wiedergibt. Die Einheit dieser Variable ist immer Prozent."
             "|kt|rennzino pa-sennto- tuujouno unntennmo-dode, .b.Lower .e.rennzi to .b.Upper .e.rennzide "
             "kimerareta rennzini taisuru dezitaru tiwo simesu hennsuu. tanniha tuneni pa-sennto desu."},
    {.name = "SENSOR_UNITS",
     .variable = "meas_sensor_units",
     .description = "Snsr unit|fr|Unité capt|de|Sensoreinheit|kt|sennsa-rimiltuto",
     .help = "Sensor Limit Units and Minimum Span Units- Engineering unit to be displayed with the Upper Sensor "
             "Limit, Lower Sensor Limit, and Minimum Span."
             "|fr|Unité des limites capteur et de l'étendue minimale- Unité physique affichée avec la limite haute "
             "du capteur, la limite basse du capteur et l'étendue minimale."
             "|de|Einheit der Sensorgrenzen und der minimalen Meßspanne- Physikalische Einheit, die mit der oberen "
             "Sensorgrenze, der unteren Sensorgrenze und der minimalen Meßspanne angezeigt wird."
             "|kt|sennsa-rimiltuto to saisyou supannno tanni- sennsa-no zyougenn, kagenn, saisyou supannni "
             "hyouzisareru kougyou tanni."},
    {.name = "UPPER_SENSOR_LIMIT",
     .variable = "meas_upper_sensor_limit",
     .description = "USL|fr|MaxG|de|Ob.Meßb.grenze|kt|.b.USL.e.",
     .help = "Upper Sensor Limit Value- Defines the maximum usable value for the Upper Range Value."
             "|fr|Limite haute du capteur- Définit la valeur maximale utilisable pour la valeur haute d'échelle."
             "|de|Obere Sensorgrenze- Legt den größten zulässigen Wert für das Meßende fest."
             "|kt|sennsa-zyougennti- .b.Upper .e.rennzini siyoudekiru saidaitiwo teigisimasu."},
    {.name = "LOWER_SENSOR_LIMIT",
     .variable = "meas_lower_sensor_limit",
     .description = "LSL|fr|MinG|de|Unt.Meßb.grenze|kt|.b.LSL.e.",
     .help = "Lower Sensor Limit Value- Defines the minimum usable value for the Lower Range Value."
             "|fr|Limite basse du capteur- Définit la valeur minimale utilisable pour la valeur basse d'échelle."
             "|de|Untere Sensorgrenze- Legt den kleinsten zulässigen Wert für den Meßanfang fest."
             "|kt|sennsa-kagennti- .b.Lower .e.rennzini siyoudekiru saisyoutiwo teigisimasu."},
    {.name = "MINIMUM_SPAN",
     .variable = "meas_minimum_span",
     .description = "Min span|fr|EMR mini|de|Min.Meßspanne|kt|saisyou supann",
     .help = "Minimum Span Value- Defines the smallest allowable difference between the Upper Range Value and the "
             "Lower Range Value."
             "|fr|Etendue minimale- Définit le plus petit écart admissible entre la valeur haute et la valeur basse "
             "d'échelle."
             "|de|Minimale Meßspanne- Legt die kleinste zulässige Differenz zwischen Meßende und Meßanfang fest."
             "|kt|saisyou supann- .b.Upper .e.rennzi to .b.Lower .e.rennzino saisyouno sawo teigisimasu."},
    {.name = "SENSOR_SERIAL_NUMBER",
     .variable = "meas_sensor_serial_number",
     .description = "Snsr s/n|fr|N° série capt|de|Sensor Seriennr.|kt|sennsa- .b.S/N.e.",
     .help = "Sensor Serial Number- Uniquely identifies the sensor from which the Digital Value representation or "
             "Field Device variable is primarily derived."
             "|fr|Numéro de série du capteur- Identifie de façon unique le capteur dont provient la valeur "
             "numérique ou la variable de l'instrument."
             "|de|Sensor-Seriennummer- Kennzeichnet eindeutig den Sensor, von dem der Digitalwert oder die "
             "Feldgerätevariable abgeleitet wird."},
    {.name = "ALARM_CODE",
     .variable = "meas_alarm_select",
     .description = "AO Alrm typ|fr|Type al SA|de|An.ausg.Alarmtyp|kt|.b.AO .e.ara-mutaipu",
     .help = "Analog Output Alarm Type- Defines how the Analog Output will respond when the Field Device detects "
             "that the Analog Output may not be tracking the associated Field Device Variable. NOTE- The Digital "
             "Value representation may not be determinate."
             "|fr|Type d'alarme de la sortie analogique- Définit la réaction de la sortie analogique lorsque "
             "l'instrument détecte qu'elle ne suit peut-être plus la variable associée. NOTE- La valeur numérique "
             "peut être indéterminée."
             "|de|Alarmtyp des Analogausgangs- Legt fest, wie der Analogausgang reagiert, wenn das Feldgerät "
             "erkennt, daß er der zugehörigen Feldgerätevariable möglicherweise nicht folgt. HINWEIS- Der "
             "Digitalwert ist dann möglicherweise unbestimmt."
             "|kt|anarogu syutuyokuno ara-mutaipu- anarogu syutuyokuga hennsuuni tuizuisiteinai kanouseiwo "
             "fwi-rudodebaisuga kennsyutusitatokino anarogu syutuyokuno outouwo teigisimasu. tyuui- dezitaru tiha "
             "futeino baaiga arimasu."},
    {.name = "TRANSFER_FUNCTION",
     .variable = "meas_transfer_function",
     .description = "Xfer fnctn|fr|Fonct tr|de|Uebertr.funkt.|kt|dennsou taipu",
     .help = "Transfer Function- Defines the transformation function that will be applied from the Field Device "
             "Variable to the Analog Output, and Percent Range. The Transfer Function does not affect the Digital "
             "Value representation."
             "|fr|Fonction de transfert- Définit la fonction de transformation appliquée à la variable de "
             "l'instrument pour la sortie analogique et le pourcentage d'échelle. La fonction de transfert "
             "n'affecte pas la valeur numérique."
             "|de|Übertragungsfunktion- Legt die Funktion fest, mit der die Feldgerätevariable auf den "
             "Analogausgang und die Prozent der Meßspanne abgebildet wird. Sie wirkt nicht auf den Digitalwert."
             "|kt|dennsou kannsuu- fwi-rudodebaisu hennsuukara anarogu syutuyoku to rennzino pa-sennto heno "
             "hennkann kannsuuwo teigisimasu. dezitaru tiniha eikyousimasenn."},
    {.name = "RANGE_UNITS",
     .variable = "meas_value_units_pv",
     .description = "Rnge unit|fr|Unité échelle|de|Einheit|kt|rennzi tanni",
     .help = "Range Unit- Engineering unit to be displayed with the Upper Range Value and Lower Range Value."
             "|fr|Unité d'échelle- Unité physique affichée avec la valeur haute et la valeur basse d'échelle."
             "|de|Einheit der Meßspanne- Physikalische Einheit, die mit Meßende und Meßanfang angezeigt wird."
             "|kt|rennzi tanni- .b.Upper .e.rennzi to .b.Lower .e.rennzini hyouzisareru kougyou tanni."},
    {.name = "UPPER_RANGE_VALUE",
     .variable = "meas_upper_range_value",
     .description = "URV|fr|VHE|de|Meßende|kt|.b.URV.e.",
     .help = "Upper Range Value- Defines the operational endpoint from which the Analog Value, and the 100% point of "
             "the Percent Range are derived. In addition, the Upper Range Value defines an operational endpoint "
             "which the alarms associated with the Analog Value, and the alarms associated with the Digital Value "
             "representation are derived."
             "|fr|Valeur haute d'échelle- Définit le point de fonctionnement dont sont dérivés la valeur analogique "
             "et le point 100% du pourcentage d'échelle. Elle définit aussi le point dont sont dérivées les alarmes "
             "de la valeur analogique et de la valeur numérique."
             "|de|Meßende- Legt den Betriebsendpunkt fest, aus dem der Analogwert und der 100%-Punkt der Prozent der "
             "Meßspanne abgeleitet werden. Außerdem werden aus ihm die Alarme des Analogwerts und des Digitalwerts "
             "abgeleitet."
             "|kt|.b.Upper .e.rennzi- anarogu ti to rennzino 100% tenno motoninaru unntenn tannteniwo teigisimasu. "
             "anarogu ti to dezitaru tino ara-muno motoninaru tannteniwo teigisimasu."},
    {.name = "LOWER_RANGE_VALUE",
     .variable = "meas_lower_range_value",
     .description = "LRV|fr|VBE|de|Meßanfang|kt|.b.LRV.e.",
     .help = "Lower Range Value- Defines the operational endpoint from which the Analog Value, and the 0% point of "
             "the Percent Range are derived. In addition, the Lower Range Value defines an operational endpoint "
             "which the alarms associated with the Analog Value, and the alarms associated with the Digital Value "
             "representation are derived."
             "|fr|Valeur basse d'échelle- Définit le point de fonctionnement dont sont dérivés la valeur analogique "
             "et le point 0% du pourcentage d'échelle. Elle définit aussi le point dont sont dérivées les alarmes "
             "de la valeur analogique et de la valeur numérique."
             "|de|Meßanfang- Legt den Betriebsendpunkt fest, aus dem der Analogwert und der 0%-Punkt der Prozent der "
             "Meßspanne abgeleitet werden. Außerdem werden aus ihm die Alarme des Analogwerts und des Digitalwerts "
             "abgeleitet."
             "|kt|.b.Lower .e.rennzi- anarogu ti to rennzino 0% tenno motoninaru unntenn tannteniwo teigisimasu. "
             "anarogu ti to dezitaru tino ara-muno motoninaru tannteniwo teigisimasu."},
    {.name = "DAMPING_VALUE",
     .variable = "meas_damping_value",
     .description = "Damp|fr|Amort|de|Dämpfung|kt|dannpinngu",
     .help = "Damping Value- Damping time constant applied to both the Digital Value representation and Analog "
             "Value of the respective Analog Output. The units of this variable are always in seconds."
             "|fr|Amortissement- Constante de temps d'amortissement appliquée à la valeur numérique et à la valeur "
             "analogique de la sortie analogique correspondante. L'unité de cette variable est toujours la seconde."
             "|de|Dämpfung- Dämpfungszeitkonstante für den Digitalwert und den Analogwert des zugehörigen "
             "Analogausgangs. Die Einheit dieser Variable ist immer Sekunden."
             "|kt|dannpinngu ti- dezitaru ti to anarogu syutuyokuno anarogu tini tekiyousareru dannpinngu zikann "
             "teisuu. tanniha tuneni byou desu."},
};

// Only two members. Their names repeat those of meas_var_pv but refer to the _sv variables, which
// is allowed because names need only be unique within one collection.
constexpr MemberDef kSecondaryMembers[] = {
    {.name = "DIGITAL_UNITS", .variable = "meas_value_units_sv", .description = kUnitDescription, .help = kUnitHelp},
    {.name = "DIGITAL_VALUE", .variable = "manu_meas_value_sv", .help = kValueHelp},
};

// Sets neither description nor help on its two members, and its row in kRows has no label.
constexpr MemberDef kDtmMembers[] = {
    {.name = "TAG", .variable = "tag"},
    {.name = "ADDRESSNr", .variable = "polling_address"},
};

// The names meas_var_pv and meas_var_sv match the items of the dynamic_variables array, which
// refers to them as collections. Renaming a row here therefore needs the same rename there. The
// row order fixes the index that name, find and build take.
constexpr auto kRows = std::to_array<CollectionDef>({
    {.name = "meas_var_pv", .members = kPrimaryMembers, .label = "PV|fr|VP|de|PV|kt|.b.PV.e."},
    {.name = "meas_var_sv", .members = kSecondaryMembers, .label = "SV|fr|SV|de|SV|kt|.b.SV.e."},
    {.name = "DTMData", .members = kDtmMembers},
});
// Adding or removing a row without changing kCount stops compilation.
static_assert(kRows.size() == kCount, "one row per item of the family");

// Built at compile time from the row names in kRows order. find returns a position in that order.
constexpr kit::ExactMap<kCount> kMap(kit::namesOf(kRows));
// A repeated collection name fails the build, not a lookup at run time.
static_assert(kMap.unique(), "names are unique");

// Member names are unique within a collection and every member is a variable.
constexpr bool wellFormed(const CollectionDef& c) {
  // Checks each member against every earlier one, so each pair is compared once. For the fifteen
  // primary members that is 105 comparisons, all done at compile time.
  for (std::size_t i = 0; i < c.members.size(); ++i) {
    // Each member's variable must be in the catalogue, which matches build always passing
    // host::kVariable for member references.
    if (!variables::isVariable(c.members[i].variable)) return false;
    // Only earlier members are compared, so the first member never fails this test and a duplicate
    // is caught at its second occurrence.
    for (std::size_t j = 0; j < i; ++j)
      if (c.members[j].name == c.members[i].name) return false;
  }
  // A collection with no members passes.
  return true;
}
// Runs wellFormed over every row during compilation, so a malformed collection cannot reach build.
static_assert(std::all_of(kRows.begin(), kRows.end(), wellFormed));

}  // namespace

// The table has static storage, so the span stays valid for the whole program.
std::span<const CollectionDef> rows() { return kRows; }
// The index must be below kCount. std::array::operator[] does not check bounds.
std::string_view name(std::size_t index) { return kRows[index].name; }
// Gives the position in kRows that name and build take for the same row.
std::optional<std::size_t> find(std::string_view n) { return kMap.find(n); }

// Fills an already-made collection object from row index, which must be below kCount as for name.
void build(const kit::Request& rq, std::size_t index, const host::Ptr<host::CollectionItem>& obj) {
  const auto& row = kRows[index];
  // Only rows with a label set one. DTMData has none.
  if (row.label) obj->SetLabel(*row.label);
  // A fresh list is installed first and then read back through Members(), so the members are added
  // to the list the object holds.
  obj->SetMembers(rq.factory().NewMemberList());
  auto list = obj->Members();
  // Members are added in table order, so DIGITAL_UNITS comes first in both dynamic variables.
  for (const auto& m : row.members) {
    auto member = rq.factory().NewCollectionMember();
    member->SetName(m.name);
    // Every member refers to a variable kind, which wellFormed confirmed for each name at compile
    // time.
    member->SetReference(rq.ref(m.variable, host::kVariable));
    // Description and help are passed even where the table leaves them at their defaults, as for
    // DIGITAL_VALUE's description.
    member->SetDescription(m.description);
    member->SetHelp(m.help);
    list->Add(member);
  }
}

}  // namespace qxr::containers::collections
