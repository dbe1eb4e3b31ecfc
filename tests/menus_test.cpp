// The menus: every row of the master list as the host receives it, the
// conditional function groups, and the entries reached through
// dynamic_variables and DTMData. What each menu holds is pinned by the golden
// dumps; these tests check the engine over every row.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "memory_host/session.h"
#include "kit/request.h"
#include "menus/menus.h"
#include "menus/rows.h"

namespace qxr {
namespace {

using host::Ptr;
using host::memory::MemMenuEntry;
using host::memory::MemMenuEntryList;
using host::memory::MemMenuItem;
using host::memory::Session;

// One collection member to install: the member's name, the item it refers to, and that item's
// kind.
struct Member {
  const char* member;
  const char* item;
  std::int32_t kind;
};

// The dynamic variables and DTMData as the host holds them once computed:
// element 1 and 2 of dynamic_variables hold the two measurement collections.
constexpr Member kPvMembers[] = {
    {"DIGITAL_VALUE", "manu_meas_value_pv", host::kVariable},
    {"ANALOG_VALUE", "meas_analog_value", host::kVariable},
    {"PERCENT_RANGE", "meas_percent_range", host::kVariable},
    {"UPPER_RANGE_VALUE", "meas_upper_range_value", host::kVariable},
    {"LOWER_RANGE_VALUE", "meas_lower_range_value", host::kVariable},
};
// The second measurement collection has only DIGITAL_VALUE, so entries that reach other members
// through element 2 find nothing.
constexpr Member kSvMembers[] = {
    {"DIGITAL_VALUE", "manu_meas_value_sv", host::kVariable},
};
constexpr Member kDtmMembers[] = {
    {"TAG", "tag", host::kVariable},
    {"ADDRESSNr", "polling_address", host::kVariable},
};

// Fills the host's dynamic_variables array and its collections by hand, then computes menus
// through the model and reads back each entry as a short text.
class MenuFixture : public ::testing::Test {
 protected:
  // init must run first, because the collections and the array are looked up among the host's
  // items. Element 1 refers to meas_var_pv and element 2 to meas_var_sv. The operands 1, 1, 2 make
  // all three conditional function groups show.
  void SetUp() override {
    s.init();
    setMembers("meas_var_pv", kPvMembers);
    setMembers("meas_var_sv", kSvMembers);
    setMembers("DTMData", kDtmMembers);
    setElements({{1, "meas_var_pv"}, {2, "meas_var_sv"}});
    operands(1, 1, 2);
  }

  // These three values are the only ones the function-group conditions read in these tests.
  void operands(host::Value currentInput, host::Value sVersion, host::Value relays) {
    s.host().setValue("manu_current_input_enabled", currentInput);
    s.host().setValue("manu_s_version_enabled", sVersion);
    s.host().setValue("manu_relay_number", relays);
  }

  template <std::size_t N>
  void setMembers(const char* collection, const Member (&members)[N]) {
    std::vector<Member> v(members, members + N);
    setMembers(collection, v);
  }
  // A fresh member list replaces whatever the collection held, so a later call removes earlier
  // members rather than adding to them.
  void setMembers(const char* collection, const std::vector<Member>& members) {
    auto& h = s.host();
    auto c = h.findAs<host::memory::MemCollectionItem>(collection, host::kCollection);
    auto list = h.NewMemberList();
    c->SetMembers(list);
    for (const Member& m : members) {
      auto member = h.NewCollectionMember();
      member->SetName(m.member);
      auto ref = h.NewItemRef();
      ref->Init(m.item, m.kind);
      member->SetReference(ref);
      list->Add(member);
    }
  }
  // Replaces the array's element list; an empty vector leaves dynamic_variables with no elements
  // at all.
  void setElements(const std::vector<std::pair<int, const char*>>& elements) {
    auto& h = s.host();
    auto a = h.findAs<host::memory::MemArrayItem>("dynamic_variables", host::kArray);
    auto list = h.NewElementList();
    a->SetElements(list);
    for (const auto& [index, collection] : elements) {
      auto e = h.NewArrayElement();
      e->SetIndex(index);
      auto ref = h.NewItemRef();
      ref->Init(collection, host::kCollection);
      e->SetReference(ref);
      list->Add(e, 0, 0);
    }
  }

  // Runs ComputeMenuAttrs on the host's own menu object. The model must return that same object,
  // and the concrete item is returned so its label and entries can be read.
  std::shared_ptr<MemMenuItem> compute(const std::string& name) {
    auto m = s.host().findAs<MemMenuItem>(name, host::kMenu);
    Ptr<host::MenuItem> obj = m;
    auto back = s.model().ComputeMenuAttrs(s.host().kernel(), s.host().componentModel(), name, obj);
    EXPECT_EQ(back, obj);
    return m;
  }

  // One entry as "name", "menu:name", "method:name", with " [D]", " [R]" or
  // " [DR]" for the qualifiers; "-" for an entry without item.
  static std::string describe(const Ptr<host::MenuEntry>& e) {
    // The casts hold because the session's host builds the in-memory classes.
    auto* me = static_cast<MemMenuEntry*>(e.get());
    std::string out;
    if (!me->item) {
      out = "-";
    } else {
      auto* r = static_cast<host::memory::MemItemRef*>(me->item.get());
      if (r->kind == host::kMenu) out = "menu:";
      else if (r->kind == host::kMethod) out = "method:";
      else if (r->kind != host::kVariable) out = "kind" + std::to_string(r->kind) + ":";
      out += r->name;
    }
    if (me->displayValue || me->readOnly)
      out += std::string(" [") + (me->displayValue ? "D" : "") + (me->readOnly ? "R" : "") + "]";
    return out;
  }
  // A menu the model left without an entry list gives an empty vector.
  std::vector<std::string> entries(const std::string& name) {
    auto m = compute(name);
    std::vector<std::string> out;
    if (!m->entries) return out;
    for (auto& e : static_cast<MemMenuEntryList*>(m->entries.get())->entries) out.push_back(describe(e));
    return out;
  }
  std::vector<std::string> diagnostics() { return s.host().diagnostics()->texts; }

  static host::memory::MemItemRef& refOf(const Ptr<host::ItemRef>& r) {
    return *static_cast<host::memory::MemItemRef*>(r.get());
  }
  // What the host's array holds at `index`, and what its collection holds
  // under `member`; nothing where it holds none.
  Ptr<host::ItemRef> elementRef(const std::string& array, std::int32_t index) {
    auto a = s.host().findAs<host::memory::MemArrayItem>(array, host::kArray);
    for (auto& e : static_cast<host::memory::MemElementList*>(a->elements.get())->elements)
      if (auto* me = static_cast<host::memory::MemArrayElement*>(e.get()); me->index == index) return me->reference;
    return nullptr;
  }
  Ptr<host::ItemRef> memberRef(const std::string& collection, std::string_view member) {
    auto c = s.host().findAs<host::memory::MemCollectionItem>(collection, host::kCollection);
    for (auto& m : static_cast<host::memory::MemMemberList*>(c->members.get())->members)
      if (auto* mm = static_cast<host::memory::MemCollectionMember*>(m.get()); mm->name == member) return mm->reference;
    return nullptr;
  }

  // Each test builds a fresh session, so values, diagnostics and containers set by one test do not
  // carry over.
  Session s;
};

// The names differ by case or a trailing space, are empty, or are names this test does not
// compute. An unchanged call count shows the model made no call on the host for any of them, and
// the root menu keeps no label or entries.
TEST_F(MenuFixture, UnknownNameLeavesTheMenuUntouched) {
  auto m = s.host().findAs<MemMenuItem>("root_menu", host::kMenu);
  Ptr<host::MenuItem> obj = m;
  for (const char* name : {"Root_menu", "root_menu ", "", "menu_lock", "meth_access_device"}) {
    auto before = s.host().calls();
    EXPECT_EQ(s.model().ComputeMenuAttrs(s.host().kernel(), s.host().componentModel(), name, obj), obj);
    EXPECT_EQ(s.host().calls(), before) << name;
  }
  EXPECT_FALSE(m->label);
  EXPECT_FALSE(m->entries);
}

// ---- the conditional function groups ----

TEST_F(MenuFixture, FunctionGroupsFollowTheOperandsOnEveryCall) {
  // A default-constructed Value and an explicit Null are both tried, and neither shows a
  // conditional group.
  const host::Value empty{}, null{host::Null{}};
  // The cases pin these rules: the current-input group shows when currentInput is 1; the check
  // group shows when sVersion is 1; the contact group shows when relays is nonzero (-1 and 4 show
  // it; 0, empty and null hide it). Integers, doubles and numeric strings count by their number.
  struct Case {
    host::Value currentInput, sVersion, relays;
    bool curInput, check, contact;
  } cases[] = {
      {0, 0, 0, false, false, false},
      {1, 1, 4, true, true, true},
      {1, 0, 0, true, false, false},
      {0, 1, 1, false, true, true},
      {2, 2, -1, false, false, true},
      {std::int32_t{1}, 1.0, std::int32_t{2}, true, true, true},
      {empty, empty, empty, false, false, false},
      {null, null, null, false, false, false},
      {"1", " 1.0 ", "1e0", true, true, true},  // numeric strings by their number
  };
  // These are the online matrix entries in order. The offline matrix is the same list without the
  // contact group and without both methods.
  const std::vector<std::string> online = {"menu:group_setup1_menu", "menu:group_setup2_menu", "menu:group_cur_input_menu",
                                           "menu:group_output_menu", "menu:group_alarm_menu",   "menu:group_check_menu",
                                           "menu:group_contact_menu", "menu:group_service_menu", "menu:group_user_info_menu",
                                           "method:meth_access_device", "method:meth_protect_device"};
  for (const Case& c : cases) {
    operands(c.currentInput, c.sVersion, c.relays);
    SCOPED_TRACE(c.currentInput.toString() + "/" + c.sVersion.toString() + "/" + c.relays.toString());
    std::vector<std::string> expected, expectedOffline;
    for (const std::string& e : online) {
      if (e == "menu:group_cur_input_menu" && !c.curInput) continue;
      if (e == "menu:group_check_menu" && !c.check) continue;
      if (e == "menu:group_contact_menu" && !c.contact) continue;
      expected.push_back(e);
      // rfind with position 0 tests whether the entry starts with "method:".
      if (e != "menu:group_contact_menu" && e.rfind("method:", 0) != 0) expectedOffline.push_back(e);
    }
    EXPECT_EQ(entries("matrix_menu"), expected);
    EXPECT_EQ(entries("matrix_menu_offline"), expectedOffline);
  }
}

// With no values at all, none of the three conditional groups shows.
TEST_F(MenuFixture, NoOperandsGiveTheEightFixedGroups) {
  s.host().clearValues();
  EXPECT_EQ(entries("matrix_menu"),
            (std::vector<std::string>{"menu:group_setup1_menu", "menu:group_setup2_menu", "menu:group_output_menu",
                                      "menu:group_alarm_menu", "menu:group_service_menu", "menu:group_user_info_menu",
                                      "method:meth_access_device", "method:meth_protect_device"}));
}

// ---- references through dynamic_variables ----

constexpr const char* kNothing4110 = "07\\\\73\\\\0203\\\\Tarnelo_QXR500:4110, 56: reference evaluates to Nothing";

// Without element 2, the fifth root entry, the one reached through element 2, stays in place as an
// item-less "- [D]" and is reported twice at the same position.
TEST_F(MenuFixture, MissingElementIsReportedTwiceAndTheEntryStays) {
  setElements({{1, "meas_var_pv"}});
  EXPECT_EQ(entries("root_menu"),
            (std::vector<std::string>{"menu:matrix_menu", "menu:device_data", "menu:hart_output", "manu_meas_value_pv [D]",
                                      "- [D]", "meas_analog_value [D]", "method:meth_access_device",
                                      "method:meth_protect_device"}));
  EXPECT_EQ(diagnostics(), (std::vector<std::string>{kNothing4110, kNothing4110}));
}

// With no elements at all, every dynamic entry reports its own position twice. hot_key's second
// and fifth entries are dynamic, and they keep their display and read-only qualifiers without an
// item.
TEST_F(MenuFixture, EveryDynamicEntryReportsAtItsOwnPosition) {
  setElements({});
  struct Case {
    const char* menu;
    std::vector<std::string> positions;
  } cases[] = {
      {"root_menu", {"4109, 56", "4110, 56", "4111, 56"}},
      {"offline_root_menu", {"4137, 40", "4138, 40", "4139, 40"}},
      {"menu_pv_ranges", {"4177, 40", "4178, 40", "4179, 40"}},
      {"hot_key", {"4449, 40", "4450, 40", "4451, 40", "4452, 40"}},
  };
  for (const Case& c : cases) {
    s.host().diagnostics()->texts.clear();
    entries(c.menu);
    std::vector<std::string> expected;
    for (const std::string& p : c.positions)
      for (int twice = 0; twice < 2; ++twice)
        expected.push_back("07\\\\73\\\\0203\\\\Tarnelo_QXR500:" + p + ": reference evaluates to Nothing");
    EXPECT_EQ(diagnostics(), expected) << c.menu;
  }
  auto hot = entries("hot_key");
  EXPECT_EQ(hot[1], "- [DR]");
  EXPECT_EQ(hot[4], "- [DR]");
}

// The element exists but its collection lacks the members, which is reported once per entry, not
// twice as for a missing element.
TEST_F(MenuFixture, MissingMemberIsReportedOnce) {
  setMembers("meas_var_pv", std::vector<Member>{{"ANALOG_VALUE", "meas_analog_value", host::kVariable}});
  EXPECT_EQ(entries("menu_pv_ranges"), (std::vector<std::string>{"-", "-", "-"}));
  const std::string prefix = "07\\\\73\\\\0203\\\\Tarnelo_QXR500:";
  EXPECT_EQ(diagnostics(), (std::vector<std::string>{prefix + "4177, 40: reference evaluates to Nothing",
                                                     prefix + "4178, 40: reference evaluates to Nothing",
                                                     prefix + "4179, 40: reference evaluates to Nothing"}));
}

// Element 2 refers to a variable rather than a collection, so no member can be found through it.
// This is reported once at the fifth root entry's position.
TEST_F(MenuFixture, ElementThatIsNoCollectionFindsNoMember) {
  auto a = s.host().findAs<host::memory::MemArrayItem>("dynamic_variables", host::kArray);
  setElements({{1, "meas_var_pv"}});
  auto e = s.host().NewArrayElement();
  e->SetIndex(2);
  auto ref = s.host().NewItemRef();
  ref->Init("manu_meas_value_sv", host::kVariable);
  e->SetReference(ref);
  a->Elements()->Add(e, 0, 0);
  EXPECT_EQ(entries("root_menu")[4], "- [D]");
  EXPECT_EQ(diagnostics(),
            (std::vector<std::string>{"07\\\\73\\\\0203\\\\Tarnelo_QXR500:4110, 56: reference evaluates to Nothing"}));
}

// A menu item with an edit-display reference is added to the host's item list, so the host holds
// an edit display for this test.
TEST_F(MenuFixture, MemberKindsAcceptedInMenus) {
  // An edit display is not registered by this description; the host may still hold one.
  auto edit = s.host().NewMenuItem();
  auto editRef = s.host().NewItemRef();
  editRef->Init("some_edit_display", host::kEditDisplay);
  edit->SetRef(editRef);
  s.host().itemList()->Add(edit->AsItem());

  // The expected text ends in a space, and the comparison is exact.
  const std::string bad =
      "07\\\\73\\\\0203\\\\Tarnelo_QXR500:4178, 40: reference must evaluate to variables, menus, edit displays, or methods ";
  struct Case {
    const char* item;
    std::int32_t kind;
    const char* entry;  // the second entry of menu_pv_ranges
    bool reported;
  } cases[] = {
      {"meas_lower_range_value", host::kVariable, "meas_lower_range_value", false},
      {"device_data", host::kMenu, "menu:device_data", false},
      {"some_edit_display", host::kEditDisplay, "kind3:some_edit_display", false},
      {"loop_test", host::kMethod, "method:loop_test", false},
      {"read_pv", host::kCommand, "-", true},
      {"refresh_main", host::kRefreshRelation, "-", true},
      {"dynamic_variables", host::kArray, "-", true},
      {"DTMData", host::kCollection, "-", true},
  };
  for (const Case& c : cases) {
    // Only LOWER_RANGE_VALUE is redirected. Variables, menus, edit displays and methods are taken
    // as the entry; other kinds leave it item-less and give one diagnostic.
    std::vector<Member> members(std::begin(kPvMembers), std::end(kPvMembers));
    for (Member& m : members)
      if (std::string(m.member) == "LOWER_RANGE_VALUE") m = {m.member, c.item, c.kind};
    setMembers("meas_var_pv", members);
    s.host().diagnostics()->texts.clear();
    EXPECT_EQ(entries("menu_pv_ranges"),
              (std::vector<std::string>{"meas_upper_range_value", c.entry, "meas_percent_range"}))
        << c.item;
    EXPECT_EQ(diagnostics(), c.reported ? std::vector<std::string>{bad} : std::vector<std::string>{}) << c.item;
  }
}

// After the swap, element 1 is meas_var_sv, which has no ANALOG_VALUE. The sixth root entry
// becomes "- [D]" with a single report at its own position.
TEST_F(MenuFixture, DynamicEntriesFollowTheArrayOnEveryCall) {
  EXPECT_EQ(entries("root_menu")[4], "manu_meas_value_sv [D]");
  setElements({{1, "meas_var_sv"}, {2, "meas_var_pv"}});
  auto swapped = entries("root_menu");
  EXPECT_EQ(swapped[3], "manu_meas_value_sv [D]");
  EXPECT_EQ(swapped[4], "manu_meas_value_pv [D]");
  EXPECT_EQ(swapped[5], "- [D]");
  EXPECT_EQ(diagnostics(),
            (std::vector<std::string>{"07\\\\73\\\\0203\\\\Tarnelo_QXR500:4111, 56: reference evaluates to Nothing"}));
}

// The same menus with the arrays and collections the description itself
// computes in place of the fixture's.
class MenusOverComputedContainers : public MenuFixture {
 protected:
  // The fixture's hand-made members are not set; computeArraysAndCollections fills the containers
  // the description defines.
  void SetUp() override {
    s.init();
    s.computeArraysAndCollections();
    operands(1, 1, 2);
  }
};

// Every row of the master list under several value states, one after the
// other on the same host objects: the label is the row's; each entry whose
// condition holds stands in row order with the row's qualifiers and refers to
// a registered variable, menu or method (a dynamic or DTMData entry to what
// the host's collection holds under the member's name); each computation
// installs a new list holding just those entries.
TEST_F(MenusOverComputedContainers, EveryRowUnderEveryStateGivesItsEntriesInRowOrder) {
  const auto rows = menus::rows();
  ASSERT_EQ(rows.size(), menus::kCount);
  struct State {
    host::Value currentInput, sVersion, relays;
  } states[] = {{1, 1, 2}, {0, 0, 0}, {0, 1, 1}, {1, 0, 0}, {1, 1, 2}};
  // Keeps each menu's previous entry list, so every computation can be shown to install a new one.
  std::map<std::string, Ptr<host::MenuEntryList>, std::less<>> before;
  std::size_t checked = 0, shown = 0, hidden = 0;
  for (const State& state : states) {
    operands(state.currentInput, state.sVersion, state.relays);
    // Built after the operands are set, so each entry's condition sees the current state and
    // predicts which entries appear.
    const kit::Request rq(s.host(), s.host().kernel(), s.host().componentModel());
    const variables::Operands v(rq);
    std::size_t menusChecked = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const menus::MenuDef& row = rows[i];
      const std::string name(row.name);
      SCOPED_TRACE(name + " at " + state.currentInput.toString() + "/" + state.sVersion.toString() + "/" +
                   state.relays.toString());
      ASSERT_EQ(menus::name(i), row.name);
      ASSERT_EQ(menus::find(row.name), i);
      auto m = compute(name);
      ASSERT_TRUE(m->entries);
      if (before.count(name)) EXPECT_NE(m->entries, before[name]);
      before[name] = m->entries;
      EXPECT_EQ(m->label, row.label ? std::optional<std::string>(*row.label) : std::nullopt);

      const auto& got = static_cast<MemMenuEntryList*>(m->entries.get())->entries;
      std::size_t at = 0;
      for (const menus::EntryDef& e : row.entries) {
        // A hidden entry takes no slot, so `at` advances only for entries expected in the computed
        // list.
        if (e.when && !e.when(v)) {
          ++hidden;
          continue;
        }
        if (e.when) ++shown;
        ASSERT_LT(at, got.size()) << "entry " << e.name << " missing";
        auto* entry = static_cast<MemMenuEntry*>(got[at++].get());
        ASSERT_TRUE(entry->item) << e.name;
        const auto& ref = refOf(entry->item);
        host::Ptr<host::ItemRef> want;
        if (e.via == menus::Via::Direct) {
          EXPECT_EQ(ref.name, e.name);
          EXPECT_EQ(ref.kind, e.kind);
        } else {
          // An indirect entry names a member: either of DTMData, or of the collection the array's
          // element refers to.
          const std::string collection =
              e.via == menus::Via::DtmData ? "DTMData" : refOf(elementRef("dynamic_variables", e.element)).name;
          const auto held = memberRef(collection, e.name);
          ASSERT_TRUE(held) << collection << "." << e.name;
          EXPECT_EQ(ref.name, refOf(held).name);
          EXPECT_EQ(ref.kind, refOf(held).kind);
        }
        EXPECT_TRUE(ref.kind == host::kVariable || ref.kind == host::kMenu || ref.kind == host::kMethod) << ref.kind;
        EXPECT_TRUE(s.host().findItem(ref.name, ref.kind)) << ref.name << " is not registered";
        EXPECT_EQ(entry->displayValue, e.displayValue) << e.name;
        EXPECT_EQ(entry->readOnly, e.readOnly) << e.name;
      }
      // The computed list must hold nothing beyond the row's shown entries.
      EXPECT_EQ(got.size(), at) << "entries beyond the row's";
      ++menusChecked;
    }
    EXPECT_EQ(menusChecked, menus::kCount);
    checked += menusChecked;
  }
  EXPECT_EQ(checked, menus::kCount * std::size(states));
  // The conditions both added and left out entries across the states.
  EXPECT_GT(shown, 0u);
  EXPECT_GT(hidden, 0u);
  // The computed containers hold every member the rows name, so no reference fails in any state.
  EXPECT_TRUE(diagnostics().empty());
}

}  // namespace
}  // namespace qxr
