// The builder reads every attribute of a row the same way: an absent one
// leaves the host object untouched, a constant is set as written, a picked
// one is chosen from the current values. Rows made here pick (or fix) every
// attribute that can be chosen, the label included, which no row of the
// description does yet.
#include <string>
#include <vector>

#include "variable_fixture.h"
#include "variables/builder.h"
#include "variables/options.h"

namespace qxr::variables {
namespace {

using host::Value;
using host::memory::MemItemRef;
using host::memory::MemItemRefList;
using host::memory::MemVariableItem;

// Every picked attribute below chooses through this one test, so all of them switch together; the
// cases expect manu_pH_enabled 1 with manu_mode 2 to pick the ORP side, and mode 1 or no values at
// all to pick the pH side.
bool orp(const Operands& v) { return secondInputMeasuresOrp(v); }

// Each picked function returns a different value on each side, so every attribute shows on its own
// which branch the builder took.
LocalizedText pickedLabel(const Operands& v) { return orp(v) ? "ORP" : "pH"; }
LocalizedText pickedHelp(const Operands& v) { return orp(v) ? "help ORP" : "help pH"; }
LocalizedText pickedUnit(const Operands& v) { return orp(v) ? "mV" : "pH"; }
std::string_view pickedDisplay(const Operands& v) { return orp(v) ? ".0f" : ".2f"; }
std::string_view pickedEdit(const Operands& v) { return orp(v) ? ".1f" : ".3f"; }
Number pickedMinimum(const Operands& v) { return orp(v) ? 0 : 4; }
// The pH maximum 9.5 is not a whole number, so the test also checks that a fractional limit
// reaches the host and reads back as "9.5".
Number pickedMaximum(const Operands& v) { return orp(v) ? 1500 : 9.5; }
// Both sides include reading, which is why the test expects handlingRead true in every case and
// lets only handlingWrite vary.
Handling pickedHandling(const Operands& v) { return orp(v) ? Handling::Read : Handling::ReadWrite; }
// These arrays are at namespace scope with static storage, so pickedActions can return them after
// it ends; kConstant reuses kMillivolt as its fixed post-edit list.
constexpr std::string_view kMillivolt[] = {"updateOP_Meas_Unit_mV"};
constexpr std::string_view kPh[] = {"updateOP_Meas_Unit_pH", "send_manu_control_stop"};
Methods pickedActions(const Operands& v) { if (orp(v)) return kMillivolt; return kPh; }

// Every attribute that can be chosen is given as a function here, and the same picker feeds both
// post-edit and refresh actions.
constexpr VariableDef kPicked{
    .name = "manu_meas_value_sv",
    .label = pickedLabel,
    .help = pickedHelp,
    .unit = pickedUnit,
    .type = {.kind = TypeKind::Float, .display = pickedDisplay, .edit = pickedEdit, .min = pickedMinimum,
             .max = pickedMaximum},
    .handling = pickedHandling,
    .postEdit = pickedActions,
    .refresh = pickedActions,
};

// Every attribute is fixed. The empty help and the empty refresh list check that a present but
// empty value is still installed, and Write-only handling leaves reading off.
constexpr VariableDef kConstant{
    .name = "manu_meas_value_sv",
    .label = "Fixed",
    .help = "",
    .unit = "mA",
    .type = {.kind = TypeKind::Float, .display = ".1f", .edit = ".2f", .min = -1, .max = 2.5},
    .handling = Handling::Write,
    .postEdit = kMillivolt,
    .refresh = Methods{},
};

// Only the name and kind are given, so the test expects no attribute to be set and the Float
// defaults to remain.
constexpr VariableDef kAbsent{.name = "manu_meas_value_sv", .type = {.kind = TypeKind::Float}};

class ChosenAttributes : public testing_support::VariableTest {
 protected:
  // Hides the fixture's build by name. It loads the values, then runs variables::build on a fresh
  // object instead of the model's ComputeVarAttrs, so only the definition passed in decides the
  // result.
  std::shared_ptr<MemVariableItem> build(const VariableDef& def, const testing_support::Values& values) {
    setValues(values);
    host::Ptr<host::VariableItem> obj = s.host().NewVariableItem();
    variables::build(kit::Request(s.host(), s.host().kernel(), s.host().componentModel()), def, obj);
    return std::static_pointer_cast<MemVariableItem>(obj.shared());
  }

  // A missing list becomes the single entry "(none)", so a test can tell an absent list from an
  // installed empty one; names keep the list's order.
  static std::vector<std::string> actions(const host::Ptr<host::ItemRefList>& list) {
    std::vector<std::string> out;
    if (!list) return {"(none)"};
    for (const auto& r : static_cast<MemItemRefList*>(list.get())->refs)
      out.push_back(static_cast<MemItemRef*>(r.get())->name);
    return out;
  }
};

TEST_F(ChosenAttributes, PickedAttributesFollowTheOperands) {
  struct Case {
    testing_support::Values values;
    const char* label;
    const char* help;
    const char* unit;
    const char* display;
    const char* edit;
    std::string min, max;
    bool write;
    std::vector<std::string> actions;
  };
  const std::vector<std::string> mv = {"updateOP_Meas_Unit_mV"};
  const std::vector<std::string> ph = {"updateOP_Meas_Unit_pH", "send_manu_control_stop"};
  const Case cases[] = {
      {{{"manu_pH_enabled", Value(std::int16_t{1})}, {"manu_mode", Value(std::int16_t{2})}},
       "ORP", "help ORP", "mV", ".0f", ".1f", "0", "1500", false, mv},
      {{{"manu_pH_enabled", Value(std::int16_t{1})}, {"manu_mode", Value(std::int16_t{1})}},
       "pH", "help pH", "pH", ".2f", ".3f", "4", "9.5", true, ph},
      {{}, "pH", "help pH", "pH", ".2f", ".3f", "4", "9.5", true, ph},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing_support::show(c.values));
    auto item = build(kPicked, c.values);
    EXPECT_EQ(item->label, c.label);
    EXPECT_EQ(item->help, c.help);
    EXPECT_EQ(item->constantUnit, c.unit);
    EXPECT_EQ(type(item).displayFormat, c.display);
    EXPECT_EQ(type(item).editFormat, c.edit);
    EXPECT_EQ(type(item).minValues.at(0).toString(), c.min);
    EXPECT_EQ(type(item).maxValues.at(0).toString(), c.max);
    EXPECT_EQ(item->handlingRead, true);
    EXPECT_EQ(item->handlingWrite, c.write);
    EXPECT_EQ(actions(item->postEditActions), c.actions);
    EXPECT_EQ(actions(item->refreshActions), c.actions);
  }
}

TEST_F(ChosenAttributes, ConstantsAreSetAndAbsentAttributesUntouched) {
  auto fixed = build(kConstant, {});
  EXPECT_EQ(fixed->label, "Fixed");
  EXPECT_EQ(fixed->help, "");  // a present empty text is still set
  EXPECT_EQ(fixed->constantUnit, "mA");
  EXPECT_EQ(type(fixed).displayFormat, ".1f");
  EXPECT_EQ(type(fixed).editFormat, ".2f");
  EXPECT_EQ(type(fixed).minValues.at(0).toString(), "-1");
  EXPECT_EQ(type(fixed).maxValues.at(0).toString(), "2.5");
  // Handling::Write alone must clear reading rather than keep a default.
  EXPECT_EQ(fixed->handlingRead, false);
  EXPECT_EQ(fixed->handlingWrite, true);
  EXPECT_EQ(actions(fixed->postEditActions), std::vector<std::string>{"updateOP_Meas_Unit_mV"});
  EXPECT_EQ(actions(fixed->refreshActions), std::vector<std::string>{});  // an empty list is installed

  auto absent = build(kAbsent, {});
  // These members are tested as empty, not as empty text: nothing may have been installed at all.
  EXPECT_FALSE(absent->label);
  EXPECT_FALSE(absent->help);
  EXPECT_FALSE(absent->constantUnit);
  EXPECT_EQ(type(absent).displayFormat, "%G");  // the numeric default stays
  EXPECT_EQ(type(absent).editFormat, "%G");
  EXPECT_TRUE(type(absent).minValues.empty());
  EXPECT_TRUE(type(absent).maxValues.empty());
  EXPECT_FALSE(absent->handlingRead);
  EXPECT_FALSE(absent->handlingWrite);
  EXPECT_FALSE(absent->postEditActions);
  EXPECT_FALSE(absent->refreshActions);
}

}  // namespace
}  // namespace qxr::variables
