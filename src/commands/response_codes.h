// The response codes of the device's commands: value, type and description.
// The same value can stand for different conditions in different commands
// (8 is an update failure, an update in progress or a value set to the
// nearest possible one; 11 an upper range value too high or multidrop mode).
#pragma once

#include "commands/model.h"

namespace qxr::commands::codes {

// Every response-code list in the command table starts with this entry. Value 0 is the lowest, so
// it always leads in ascending order. Each description holds a default text followed by tagged
// variants, separated by vertical bars.
inline constexpr ResponseCodeDef kSuccess = {
    .value = 0, .type = 0, .description = "No specific error|fr|Pas d'erreur spécifique|de|Kein spez.Fehler|kt|tokuteino era-ha arimasenn"};
// Type 3 is a data-entry error. The same value 2 is typed 0 in the parameter-access read list.
inline constexpr ResponseCodeDef kInvalidSelection = {
    .value = 2, .type = 3, .description = "Invalid selection|fr|Mauvaise sélection|de|Ungültige Wahl|kt|mukouna senntakudesu"};
inline constexpr ResponseCodeDef kTooHigh = {
    .value = 3, .type = 3, .description = "Value was too high|fr|Val trop haute|de|Wert war zu hoch|kt|suutiga takasugimasu"};
inline constexpr ResponseCodeDef kTooLow = {
    .value = 4, .type = 3, .description = "Value was too low|fr|Val trop basse|de|Wert w.z.niedrig|kt|suutiga hikusugimasu"};
// Type 6 puts this among the miscellaneous errors, although the value is 5.
inline constexpr ResponseCodeDef kTooFewBytes = {
    .value = 5, .type = 6,
    .description = "Too few data bytes received|fr|Trop peu d'octets reçus|de|Zu wenig Datenbytes empfang|kt|tadasiku tuusinnsaremasenndesita"};
inline constexpr ResponseCodeDef kDeviceSpecific = {
    .value = 6, .type = 6,
    .description = "Field device specific error|fr|Erreur spécifique instrument|de|Feldgeräte-spez.Fehler|kt|fwi-rudodebaisu era-"};
// A mode error here. The parameter-access read list reuses this description with type 0.
inline constexpr ResponseCodeDef kWriteProtected = {
    .value = 7, .type = 4,
    .description = "In write protect mode|fr|En mode protection d'écriture|de|Schreibschutz aktiv|kt|kakikomikinnsi mo-do"};
// This code, kUpdateInProgress and kSetToNearest all have value 8. Because code lists must be
// strictly ascending, a list can hold at most one of the three.
inline constexpr ResponseCodeDef kUpdateFailed = {
    .value = 8, .type = 2,
    .description = "Update fail|fr|La mise à jour a échoué|de|Fehlerbehebung|kt|altupude-toni siltupaisimasita"};
inline constexpr ResponseCodeDef kUpdateInProgress = {
    .value = 8, .type = 2,
    .description = "Update In progress|fr|Mise à jour en cours|de|Aktualis.in Arbeit|kt|altupude-to ziltukoutyuudesu"};
// Of the three codes with value 8, this is the one typed 1 rather than 2.
inline constexpr ResponseCodeDef kSetToNearest = {
    .value = 8, .type = 1,
    .description = "Set to nearest possible value|fr|Prend la plus proche val possible|de|Auf nächstmögl.Wert gesetzt|kt|tikai ataini seltutosimasu"};
// The range codes 9 to 14 appear together only in the list of command 35.
inline constexpr ResponseCodeDef kLowerRangeTooHigh = {
    .value = 9, .type = 3,
    .description = "Lower range value too high|fr|Val basse éch trop haute|de|Meßanfang zu hoch|kt|.b.Lower .e.rennzino ataiga takasugimasu"};
inline constexpr ResponseCodeDef kLowerRangeTooLow = {
    .value = 10, .type = 3,
    .description = "Lower range value too low|fr|Val basse éch trop basse|de|Meßanfang zu niedrig|kt|.b.Lower .e.rennzino ataiga hikusugimasu"};
inline constexpr ResponseCodeDef kUpperRangeTooHigh = {
    .value = 11, .type = 3,
    .description = "Upper range value too high|fr|Valeur haute éch trop haute|de|Meßende zu hoch|kt|.b.Upper .e.rennzino ataiga takasugimasu"};
// This shares value 11 with kUpperRangeTooHigh but is a mode error (type 4), not a data-entry
// error.
inline constexpr ResponseCodeDef kMultidrop = {
    .value = 11, .type = 4,
    .description = "In multidrop mode|fr|En mode multipoint|de|Multikommunikat.|kt|marutidoroltupu mo-doni naltuteimasu"};
inline constexpr ResponseCodeDef kUpperRangeTooLow = {
    .value = 12, .type = 3,
    .description = "Upper range value too low|fr|Valeur haute éch trop basse|de|Meßende zu niedrig|kt|.b.Upper .e.rennzino ataiga hikusugimasu"};
inline constexpr ResponseCodeDef kRangeOutOfLimits = {
    .value = 13, .type = 3,
    .description = "Lower range value and upper range value out of limits|fr|Valeurs haute et basse éch hors limites|de|Meßanfang und -ende außerhalb Meßgrenzen|kt|.b.Lower .e.rennzino ataito .b.Upper .e.rennzino ataiga rimiltutowo koeteimasu"};
// Typed 1, a warning, unlike the range errors of type 3 before it.
inline constexpr ResponseCodeDef kSpanTooSmall = {
    .value = 14, .type = 1,
    .description = "Span too small|fr|Etendue de mesure réglée trop petite|de|Meßsp.zu klein|kt|supannwo hirogetekudasai"};
// This has the highest value used, so it is the last entry in every list that contains it.
inline constexpr ResponseCodeDef kAccessRestricted = {
    .value = 16, .type = 4,
    .description = "Access restricted|fr|Accès limité|de|Zugriff eingeschr|kt|siyouseigennsareteimasu"};

}  // namespace qxr::commands::codes
