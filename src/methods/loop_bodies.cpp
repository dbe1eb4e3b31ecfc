// The loop test: the user drives the analog output to fixed values; the run
// ends through its abort method, which either takes the device out of fixed
// current mode or only tells the user that the loop may go back to automatic
// control. Every text is turned into a string local before it is shown.
#include <cstdint>
#include <string_view>

#include "methods/catalogue.h"

namespace qxr::methods {
namespace {

constexpr std::string_view kWarningText =
    "WARN-Loop should be removed from automatic control|fr|ATTENTION- Sortir la boucle du mode automatique|de|WARNUNG-Automat. Steuerg. sollte abgeschaltet werd|kt|.b.WARN .e.ru-puno o-tokonntoro-ruwo kaizyositekudasai";
constexpr std::string_view kChoicePrompt =
    "Choose analog output level|fr|Choisir le niveau de sortie analogique|de|Wert Analogausgang wählen|kt|anarogusyuturyoku reberuwo senntakusitekudasai";
constexpr std::string_view kChoiceList =
    "4mA;20mA;Other;End|fr|4mA;20mA;Autre;Fin|de|4mA;20mA;Anderer Wert;Ende|kt|4.b.mA;20mA;.e.sonota;syuuryou";
constexpr std::string_view kOutputPrompt =
    "Output|fr|Sortie|de|Ausgang|kt|syuturyoku";
constexpr std::string_view kErrorText =
    "Aborting method due to last error|fr|Abandon dû à la dernière erreur|de|Abbruch Vorgang wg. letzt. Fehler|kt|era-niyori tyuusisimasita";
constexpr std::string_view kFixedValueText =
    "Fld dev output is fixed at %0 mA|fr|La sortie de l'instrument est fixée à %0 mA|de|Ausgang Feldgerät fest auf %0 mA|kt|fwi-rudodebaisuno syuturyokuwo %0 .b.mA.e.ni koteisiteimasu";
constexpr std::string_view kReturnText =
    "Returning fld dev to original output|fr|Rétablissement signal de sortie originel|de|Feldgerät zurück zu Original Ausgang|kt|fwi-rudodebaisuwo motono syuturyokuni modosimasu";
constexpr std::string_view kNoteText =
    "NOTE-Loop may be returned to automatic control|fr|NOTA- La boucle peut être remise en mode automatique|de|HINWEIS- Autom. Steuerg ev. wieder einschalten|kt|.b.NOTE - .e.ru-puwo o-tokonntoro-runi modositekudasai";
constexpr std::string_view kStillFixedText =
    "WARN-Fld dev output may still be fixed. Check the loop|fr|ATTENTION- La sortie peut rester fixée. Vérifier "
    "la boucle|de|WARNUNG-Ausgang Feldgerät ev. noch fest. Meßkreis prüfen|kt|.b.WARN .e.syuturyokuga koteinomamakamo "
    "ru-puwo kakuninn";

constexpr MethodName kReturnToNormal = "return_to_normal";
constexpr MethodName kLeaveFixedCurrentMode = "leave_fixed_current_mode";

// Command 40 sets the loop current to the analog value; 0 leaves fixed
// current mode. Codes 3 and 4 (value too high, too low) let the user choose
// again.
constexpr std::int32_t kFixedCurrent = 40;
constexpr std::int32_t kValueTooHigh = 3;
constexpr std::int32_t kValueTooLow = 4;

enum Choice : std::int32_t { k4mA = 0, k20mA = 1, kOther = 2, kEnd = 3 };

// use_abort_method
constexpr std::int32_t kReturnRegistered = 0;
constexpr std::int32_t kLeaveRegistered = 1;

// The uses of dynamic_variables[1].ANALOG_VALUE.
constexpr auto kLibrary = text::kMethodLibrarySource;
constexpr ReferenceUse kAt4mA = {.element = {kLibrary, 64, 79}, .member = {kLibrary, 64, 85}};
constexpr ReferenceUse kAt20mA = {.element = {kLibrary, 68, 79}, .member = {kLibrary, 68, 85}};
constexpr ReferenceUse kAtOther = {.element = {kLibrary, 73, 103}, .member = {kLibrary, 73, 109}};
constexpr ReferenceUse kAtFixedValue = {.element = {kLibrary, 107, 84}, .member = {kLibrary, 107, 90}};
constexpr ReferenceUse kAtLeave = {.element = {kLibrary, 435, 63}, .member = {kLibrary, 435, 69}};

// Attempts to take the device out of fixed current mode before the run gives
// up (each shows the return text for 3 seconds).
constexpr int kReleaseAttempts = 20;

bool isRangeError(std::int32_t code) { return code == kValueTooHigh || code == kValueTooLow; }

void acknowledgeText(Run& f, std::string_view text, std::span<const std::int32_t> ids = {}) {
  f.setText(Local::disp_string1, text);
  f.acknowledge(Local::disp_string1, ids);
}

void delayText(Run& f, std::int32_t seconds, std::string_view text) {
  f.setText(Local::disp_string1, text);
  f.delayfor(seconds, Local::disp_string1);
}

void failTest(Run& f) {
  delayText(f, 2, kErrorText);
  f.processAbort();
}

}  // namespace

void loopTest(Run& f, const MethodDef&) {
  auto& b = f.builtins();
  acknowledgeText(f, kWarningText);
  b.add_abort_method(kReturnToNormal);
  f.handling(kIgnoreCodes);
  std::int32_t& registered = f.value(Local::use_abort_method);
  registered = kReturnRegistered;
  std::int32_t& choice = f.value(Local::choice);
  do {
    f.setText(Local::disp_string1, kChoicePrompt);
    f.setText(Local::disp_string2, kChoiceList);
    choice = f.selectFromList(Local::disp_string1, Local::disp_string2);
    switch (choice) {
      case k4mA:
        b.assign_float(f.analogValue(kAt4mA), 4);
        break;
      case k20mA:
        b.assign_float(f.analogValue(kAt20mA), 20);
        break;
      case kOther:
        f.setText(Local::disp_string1, kOutputPrompt);
        f.getDevVarValue(Local::disp_string1, [&f] { return f.analogValue(kAtOther); });
        break;
      default:
        f.processAbort();
        break;
    }
    f.send(kFixedCurrent);
    const std::int32_t code = f.responseCode();
    if (code == 0 && b.LastCommResult() == kNoAnswer) {
      // No answer is no confirmation: the output may or may not be fixed now,
      // so the run ends through the method that takes the device out of fixed
      // current mode and says so when it cannot.
      if (registered == kReturnRegistered) {
        b.remove_abort_method(kReturnToNormal);
        b.add_abort_method(kLeaveFixedCurrentMode);
        registered = kLeaveRegistered;
      }
      failTest(f);
      break;
    }
    if (registered == kReturnRegistered) {
      if (code != 0 && !isRangeError(code)) {
        f.displayResponseStatus(kFixedCurrent, code);
        failTest(f);
      }
      if (code == 0) {
        b.remove_abort_method(kReturnToNormal);
        b.add_abort_method(kLeaveFixedCurrentMode);
        registered = kLeaveRegistered;
      }
    }
    if (code != 0) {
      f.displayResponseStatus(kFixedCurrent, code);
      if (!isRangeError(code)) failTest(f);
    }
    if (code == 0) {
      f.setId(f.variableId(f.analogValue(kAtFixedValue)));
      acknowledgeText(f, kFixedValueText, f.ids());
    }
    // A cancelled choice (only reachable when the run cannot abort) ends the
    // test like "End" instead of asking again for ever.
  } while (choice >= k4mA && choice < kEnd);
  f.processAbort();
}

// Sends command 40 with the value 0 until the device accepts it. A device that
// keeps refusing, or does not answer, cannot hold the run: after a bounded
// number of attempts the user is told that the output may still be fixed and
// the run ends without the note that the loop may go back to automatic
// control. An exchange without an answer never counts as accepted, whatever
// the status local holds.
void leaveFixedCurrentMode(Run& f, const MethodDef&) {
  auto& b = f.builtins();
  b.assign_float(f.analogValue(kAtLeave), 0);
  f.handling(kIgnoreCodesPaired);
  for (int attempt = 0;; ++attempt) {
    if (attempt == kReleaseAttempts) {
      acknowledgeText(f, kStillFixedText);
      f.end();
    }
    delayText(f, 3, kReturnText);
    f.send(kFixedCurrent);
    const std::int32_t code = f.responseCode();
    if (code != 0) f.displayResponseStatus(kFixedCurrent, code);
    if (code == 0 && b.LastCommResult() != kNoAnswer) break;
  }
  acknowledgeText(f, kNoteText);
}

void returnToNormal(Run& f, const MethodDef&) { acknowledgeText(f, kNoteText); }

}  // namespace qxr::methods
