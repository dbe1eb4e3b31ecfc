// Arrays, collections and relations as the host receives them: every row of
// each master list, and the look-ups and lists the rows are used for. What
// each item holds is pinned by the golden dumps; these tests check the
// engines over every row.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "containers/arrays.h"
#include "containers/collections.h"
#include "containers/relations.h"
#include "containers/rows.h"
#include "kit/lookup.h"
#include "memory_host/session.h"
#include "kit/request.h"

namespace qxr {
namespace {

using host::memory::MemArrayElement;
using host::memory::MemArrayItem;
using host::memory::MemCollectionItem;
using host::memory::MemCollectionMember;
using host::memory::MemElementList;
using host::memory::MemItemRef;
using host::memory::MemMemberList;
using host::memory::MemReferenceList;
using host::memory::MemRefreshRelation;
using host::memory::MemUnitRelation;

// Splits text on runs of whitespace into the names it holds, so an expected list can be written as
// one string; "a  b\tc" gives {"a", "b", "c"} and an empty text gives an empty list.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Casts the host's reference down to the in-memory kind so a test can read its name and kind;
// there is no null check, so callers first assert the pointer is set where it may be empty.
MemItemRef& refOf(const host::Ptr<host::ItemRef>& r) { return *static_cast<MemItemRef*>(r.get()); }

// Gives the names of a reference list in list order, repeats kept. A reference that is not a
// variable records a failure but its name is still added, so the comparison that follows shows
// where it sits.
std::vector<std::string> namesOf(const host::Ptr<host::ReferenceList>& list) {
  std::vector<std::string> out;
  for (auto& r : static_cast<MemReferenceList*>(list.get())->refs) {
    EXPECT_EQ(refOf(r).kind, host::kVariable) << refOf(r).name;
    out.push_back(refOf(r).name);
  }
  return out;
}

// Copies a row's string_views into strings so a row list compares directly with what namesOf
// returns.
std::vector<std::string> textsOf(std::span<const std::string_view> names) { return {names.begin(), names.end()}; }

// The value states of the golden dumps, by name, and no values at all.
const std::vector<std::pair<std::string, host::memory::Json>>& valueStates() {
  // Built once per process: "no values" with an empty object comes first, then every tests/golden
  // file ending in .values.json. The paths are sorted because directory_iterator gives no order,
  // so states run in the same order each time, and the file name becomes the state's label in
  // SCOPED_TRACE.
  static const auto states = [] {
    namespace fs = std::filesystem;
    std::vector<std::pair<std::string, host::memory::Json>> out{{"no values", host::memory::Json::object()}};
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(fs::path(QXR_SOURCE_DIR) / "tests" / "golden"))
      if (e.path().string().ends_with(".values.json")) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) out.emplace_back(f.filename().string(), host::memory::Json::parse(std::ifstream(f)));
    return out;
  }();
  return states;
}

// Each test gets a new Session; the helpers below find items on its host by name and kind and cast
// them to the in-memory types.
class Containers : public ::testing::Test {
 protected:
  // init runs before computeArraysAndCollections, so the tests start with array and collection
  // items already computed, which elements() and members() read without computing again.
  void SetUp() override {
    s.init();
    s.computeArraysAndCollections();
  }

  // Returns null when no array of that name is registered; elements() dereferences the result
  // without checking.
  std::shared_ptr<MemArrayItem> array(const std::string& name) { return s.host().findAs<MemArrayItem>(name, host::kArray); }
  // Reads the element list the array holds now, without recomputing it.
  std::vector<MemArrayElement*> elements(const std::string& name) {
    std::vector<MemArrayElement*> out;
    for (auto& e : static_cast<MemElementList*>(array(name)->elements.get())->elements)
      out.push_back(static_cast<MemArrayElement*>(e.get()));
    return out;
  }
  std::vector<MemCollectionMember*> members(const std::string& name) {
    std::vector<MemCollectionMember*> out;
    auto c = s.host().findAs<MemCollectionItem>(name, host::kCollection);
    for (auto& m : static_cast<MemMemberList*>(c->members.get())->members)
      out.push_back(static_cast<MemCollectionMember*>(m.get()));
    return out;
  }
  // Recomputes the named array's attributes into the same host object, passed up as the base
  // pointer. Returning the memory-typed pointer lets a test compare the element list pointer from
  // one computation with the next.
  std::shared_ptr<MemArrayItem> computeArray(const std::string& name) {
    auto a = array(name);
    host::Ptr<host::ArrayItem> obj = a;
    s.model().ComputeArrayAttrs(s.host().kernel(), s.host().componentModel(), name, obj);
    return a;
  }
  std::shared_ptr<MemCollectionItem> computeCollection(const std::string& name) {
    auto c = s.host().findAs<MemCollectionItem>(name, host::kCollection);
    host::Ptr<host::CollectionItem> obj = c;
    s.model().ComputeCollectionAttrs(s.host().kernel(), s.host().componentModel(), name, obj);
    return c;
  }
  // Recomputes a refresh relation's re-read and trigger lists into the registered object, as
  // computeArray does for arrays.
  std::shared_ptr<MemRefreshRelation> refresh(const std::string& name) {
    auto r = s.host().findAs<MemRefreshRelation>(name, host::kRefreshRelation);
    host::Ptr<host::RefreshRelation> obj = r;
    s.model().ComputeRefreshSpecifier(s.host().kernel(), s.host().componentModel(), name, obj);
    return r;
  }
  // Recomputes a unit relation's unit variable and dependents into the registered object.
  std::shared_ptr<MemUnitRelation> units(const std::string& name) {
    auto r = s.host().findAs<MemUnitRelation>(name, host::kUnitRelation);
    host::Ptr<host::UnitRelation> obj = r;
    s.model().ComputeUnitSpecifier(s.host().kernel(), s.host().componentModel(), name, obj);
    return r;
  }

  // The one session every helper reads and writes; replaceValues swaps its values between states.
  host::memory::Session s;
};

// ---- arrays ----

// Every array row under every value state, recomputed on the same host
// object each time: the help is the row's, and a new element list holds the
// row's elements in row order, each index with the row's item (registered,
// of the row's element kind), description and help.
TEST_F(Containers, EveryArrayRowUnderEveryStateGivesItsElementsInRowOrder) {
  const auto rows = containers::arrays::rows();
  ASSERT_EQ(rows.size(), containers::arrays::kCount);
  // The element list each array held after the previous state. At the first state operator[] adds
  // an empty pointer, so the check only needs a list to be set.
  std::map<std::string, host::Ptr<host::ElementList>> before;
  std::size_t checked = 0;
  for (const auto& [state, values] : valueStates()) {
    s.replaceValues(values);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto& row = rows[i];
      const std::string name(row.name);
      SCOPED_TRACE(name + " at " + state);
      // name(i) and find(name) must agree with the row order: row i round-trips through both.
      ASSERT_EQ(containers::arrays::name(i), row.name);
      ASSERT_EQ(containers::arrays::find(row.name), i);
      auto a = computeArray(name);
      ASSERT_TRUE(a->elements);
      EXPECT_NE(a->elements, before[name]);
      before[name] = a->elements;
      // An absent help in the row must give an absent help on the item, not an empty string.
      EXPECT_EQ(a->help, row.help ? std::optional<std::string>(*row.help) : std::nullopt);
      const auto got = elements(name);
      ASSERT_EQ(got.size(), row.elements.size());
      for (std::size_t k = 0; k < got.size(); ++k) {
        const auto& want = row.elements[k];
        EXPECT_EQ(got[k]->index, want.index);
        EXPECT_EQ(refOf(got[k]->reference).name, want.item);
        EXPECT_EQ(refOf(got[k]->reference).kind, row.elementKind);
        EXPECT_TRUE(s.host().findItem(want.item, row.elementKind)) << want.item << " is not registered";
        EXPECT_EQ(got[k]->description, want.description);
        EXPECT_EQ(got[k]->help, want.help);
      }
      ++checked;
    }
  }
  // For example, with three golden files there are four states, so every row must be checked four
  // times.
  EXPECT_EQ(checked, containers::arrays::kCount * valueStates().size());
}

TEST_F(Containers, EveryUnitArrayHasTheIndicesOfItsVariableArray) {
  // Each suffix pairs a variable array with its unit array; their index lists must match element
  // by element, order included.
  for (const char* pair : {"main", "2_lin", "2_sim", "2_tab", "4_pvtemp", "4_PID", "4_timer", "4_clean", "4_3Pstep"}) {
    std::vector<int> values, units;
    for (auto* e : elements(std::string("variable_array_") + pair)) values.push_back(e->index);
    for (auto* e : elements(std::string("unit_array_") + pair)) units.push_back(e->index);
    EXPECT_EQ(values, units) << pair;
  }
  // These variable arrays have no unit array at all.
  for (const char* fixed : {"pv", "pv_1", "tv", "tv_1"})
    EXPECT_FALSE(s.host().findItem(std::string("unit_array_") + fixed, host::kArray)) << fixed;
}

TEST_F(Containers, LookUpByIndexFindsOnlyListedElements) {
  kit::Request rq(s.host(), s.host().kernel(), s.host().componentModel());
  std::size_t checked = 0;
  for (const auto& row : containers::arrays::rows()) {
    std::set<int> listed;
    for (const auto& e : row.elements) listed.insert(e.index);
    auto view = kit::arrayView(rq, row.name);
    // From -1 to 256 an index finds an element exactly when the row lists it, so gaps and both
    // ends of the range find nothing.
    for (int i = -1; i <= 256; ++i)
      EXPECT_EQ(static_cast<bool>(kit::element(rq, view, i)), listed.count(i) == 1) << row.name << " " << i;
    ++checked;
  }
  EXPECT_EQ(checked, containers::arrays::kCount);

  // Single look-ups with their expected item; a missing one compares as "-". The same index 64
  // finds nothing in variable_array_4_PID but an item in unit_array_4_3Pstep.
  struct Case {
    const char* array;
    int index;
    const char* item;  // nullptr: nothing
  } cases[] = {
      {"dynamic_variables", 0, nullptr},           {"dynamic_variables", 1, "meas_var_pv"},
      {"dynamic_variables", 2, "meas_var_sv"},     {"dynamic_variables", 3, nullptr},
      {"loop_warning_variables", 0, "meas_upper_range_value"},
      {"loop_warning_variables", 12, nullptr},    {"variable_array_4_PID", 64, nullptr},
      {"unit_array_4_3Pstep", 64, "meas_value_units_pv"},
  };
  for (const auto& c : cases) {
    auto item = kit::element(rq, kit::arrayView(rq, c.array), c.index);
    EXPECT_EQ(item ? refOf(item->Ref()).name : std::string("-"), c.item ? c.item : "-") << c.array << " " << c.index;
  }
}

// The host's look-up by an index value (what commands 144/145 pass on as it
// is): the element whose index equals the value by the Variant rules.
TEST_F(Containers, LookUpByIndexValueFollowsTheVariantRules) {
  kit::Request rq(s.host(), s.host().kernel(), s.host().componentModel());
  auto view = kit::arrayView(rq, "variable_array_main");
  // Resolves through the host's look-up by value; "-" when nothing is found.
  auto nameAt = [&](const host::Value& v) {
    auto item = kit::element(rq, view, v);
    return item ? refOf(item->Ref()).name : std::string("-");
  };
  // The names at 0 and 16 come from plain int32 look-ups, so the table below does not hardcode
  // them; both must exist for the cases to say anything.
  const std::string at0 = nameAt(host::Value(std::int32_t{0}));
  const std::string at16 = nameAt(host::Value(std::int32_t{16}));
  ASSERT_NE(at0, "-");
  ASSERT_NE(at16, "-");
  // Every value that equals 16 exactly finds the element at 16: other integer widths, 16.0, and
  // text with spaces, a sign, a decimal point or an exponent (E or d). A fraction such as 16.5,
  // true, Null, NaN, 4294967312 (which would be 16 only by 32-bit wrap-around) and 1e300 find
  // nothing rather than fail.
  struct Case {
    host::Value value;
    std::string found;
  } cases[] = {
      {host::Value(), at0},  // Empty counts as 0
      {host::Value(false), at0},
      {host::Value(std::int16_t{16}), at16},
      {host::Value(std::int64_t{16}), at16},
      {host::Value(16.0), at16},
      {host::Value("16"), at16},
      {host::Value(" +16.0 "), at16},
      {host::Value("1.6E1"), at16},
      {host::Value("\t160d-1\n"), at16},
      {host::Value(16.5), "-"},
      {host::Value("16.5"), "-"},
      {host::Value(true), "-"},  // -1
      {host::Value(host::Null{}), "-"},
      {host::Value(std::nan("")), "-"},
      {host::Value(std::int64_t{4294967296} + 16), "-"},  // not 16 by wrap-around
      {host::Value(1e300), "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(nameAt(c.value), c.found) << c.value.toString();

  // A text without a number cannot be compared with an index: the call fails.
  for (const char* text : {"", "abc", "16 mA", "0x10", "1,6", "inf"}) {
    try {
      nameAt(host::Value(text));
      ADD_FAILURE() << "no failure for \"" << text << "\"";
    } catch (const host::HostError& e) {
      EXPECT_EQ(e.code(), host::kTypeMismatch) << text;
    }
  }
  // A number beyond the double range raises kOverflow instead, so the two errors are kept apart.
  try {
    nameAt(host::Value("1e400"));
    ADD_FAILURE() << "no failure for 1e400";
  } catch (const host::HostError& e) {
    EXPECT_EQ(e.code(), host::kOverflow);
  }
}

// ---- collections ----

// Every collection row under every value state, likewise: the label is the
// row's, and a new member list holds the row's members in row order, each
// naming a registered variable, with the row's description and help.
TEST_F(Containers, EveryCollectionRowUnderEveryStateGivesItsMembersInRowOrder) {
  const auto rows = containers::collections::rows();
  ASSERT_EQ(rows.size(), containers::collections::kCount);
  // As for arrays: the member list each collection held after the previous state, empty at the
  // first.
  std::map<std::string, host::Ptr<host::MemberList>> before;
  std::size_t checked = 0;
  for (const auto& [state, values] : valueStates()) {
    s.replaceValues(values);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto& row = rows[i];
      const std::string name(row.name);
      SCOPED_TRACE(name + " at " + state);
      // name and find agree with the row order, as for arrays.
      ASSERT_EQ(containers::collections::name(i), row.name);
      ASSERT_EQ(containers::collections::find(row.name), i);
      auto c = computeCollection(name);
      ASSERT_TRUE(c->members);
      EXPECT_NE(c->members, before[name]);
      before[name] = c->members;
      // An absent label in the row gives an absent label on the item.
      EXPECT_EQ(c->label, row.label ? std::optional<std::string>(*row.label) : std::nullopt);
      const auto got = members(name);
      ASSERT_EQ(got.size(), row.members.size());
      for (std::size_t k = 0; k < got.size(); ++k) {
        const auto& want = row.members[k];
        EXPECT_EQ(got[k]->name, want.name);
        EXPECT_EQ(refOf(got[k]->reference).name, want.variable);
        EXPECT_EQ(refOf(got[k]->reference).kind, host::kVariable);
        EXPECT_TRUE(s.host().findItem(want.variable, host::kVariable)) << want.variable << " is not registered";
        EXPECT_EQ(got[k]->description, want.description);
        EXPECT_EQ(got[k]->help, want.help);
      }
      ++checked;
    }
  }
  EXPECT_EQ(checked, containers::collections::kCount * valueStates().size());
}

// ---- relations ----

// Every relation row under every value state, likewise: a refresh relation
// gets new lists of the row's re-read and trigger variables, a unit relation
// the row's unit variable and a new list of its dependents; each list in row
// order, repeats included, every name a registered variable.
TEST_F(Containers, EveryRelationRowUnderEveryStateGivesItsListsInRowOrder) {
  namespace relations = containers::relations;
  const auto rows = relations::rows();
  ASSERT_EQ(rows.size(), relations::kCount);
  // Records one failure for each name that is not a registered variable.
  const auto registered = [&](const std::vector<std::string>& names) {
    for (const auto& n : names) EXPECT_TRUE(s.host().findItem(n, host::kVariable)) << n << " is not registered";
  };
  // One list per unit relation and two per refresh relation, in the order they are compared with
  // the next state's.
  std::map<std::string, std::vector<host::Ptr<host::ReferenceList>>> before;
  std::size_t checked = 0;
  for (const auto& [state, values] : valueStates()) {
    s.replaceValues(values);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto& row = rows[i];
      const std::string name(row.name);
      SCOPED_TRACE(name + " at " + state);
      ASSERT_EQ(relations::name(i), row.name);
      ASSERT_EQ(relations::kind(i), row.kind);
      std::vector<host::Ptr<host::ReferenceList>> lists;
      if (row.kind == host::kRefreshRelation) {
        // A name is found only by the look-up of its own kind; the other look-up gives nullopt.
        ASSERT_EQ(relations::findRefresh(row.name), i);
        EXPECT_EQ(relations::findUnit(row.name), std::nullopt);
        auto r = refresh(name);
        EXPECT_EQ(namesOf(r->refreshed), textsOf(row.reread));
        EXPECT_EQ(namesOf(r->triggers), textsOf(row.triggers));
        registered(namesOf(r->refreshed));
        registered(namesOf(r->triggers));
        lists = {r->refreshed, r->triggers};
      } else {
        ASSERT_EQ(row.kind, host::kUnitRelation);
        ASSERT_EQ(relations::findUnit(row.name), i);
        EXPECT_EQ(relations::findRefresh(row.name), std::nullopt);
        auto u = units(name);
        ASSERT_TRUE(u->unitVariable);
        EXPECT_EQ(refOf(u->unitVariable).name, row.unit);
        EXPECT_EQ(refOf(u->unitVariable).kind, host::kVariable);
        EXPECT_EQ(namesOf(u->dependents), textsOf(row.dependents));
        registered({refOf(u->unitVariable).name});
        registered(namesOf(u->dependents));
        lists = {u->dependents};
      }
      // At the first state before[name] is empty and nothing is compared; after that each list
      // must be a new object.
      for (std::size_t k = 0; k < before[name].size(); ++k) EXPECT_NE(lists[k], before[name][k]);
      before[name] = lists;
      ++checked;
    }
  }
  EXPECT_EQ(checked, relations::kCount * valueStates().size());
}

// refresh_main: a first run that reads each of its variables once, then the
// lists of four other relations again.
TEST_F(Containers, RefreshMainReadsEachVariableOnceThenFourListsAgain) {
  const auto main = namesOf(refresh("refresh_main")->refreshed);
  const std::set<std::string> distinct(main.begin(), main.end());
  // The list must hold repeats, or there would be no second run to check.
  ASSERT_LT(distinct.size(), main.size());
  // The first run is the first distinct.size() entries; since they must form the whole distinct
  // set, none of them repeats. With 10 entries of which 7 differ, entries 0 to 6 hold all seven
  // names and entries 7 to 9 must equal the list built below.
  const auto firstRunEnd = main.begin() + static_cast<std::ptrdiff_t>(distinct.size());
  EXPECT_EQ(std::set<std::string>(main.begin(), firstRunEnd), distinct);
  std::vector<std::string> again = namesOf(units("units_meas_value_units_pv")->dependents);
  auto tv = namesOf(units("units_op_meas_value_units")->dependents);
  // Skips the first dependent of units_op_meas_value_units, which is not read again.
  again.insert(again.end(), tv.begin() + 1, tv.end());  // without manu_op_meas_value
  for (const char* r : {"refresh_manu_output_select_type", "refresh_manu_relay_function"}) {
    auto more = namesOf(refresh(r)->refreshed);
    again.insert(again.end(), more.begin(), more.end());
  }
  // The rest of refresh_main must be exactly these lists joined in this order: the pv unit's
  // dependents, the tv unit's without its first, then the two refresh lists.
  EXPECT_EQ(std::vector<std::string>(firstRunEnd, main.end()), again);
}

TEST_F(Containers, ComputingARelationAgainHoldsEachListOnce) {
  // Computing twice must install a new list rather than add to the old one: 30 entries, not 60.
  auto r = refresh("refresh_manu_meas_value_unit");
  auto first = r->refreshed;
  refresh("refresh_manu_meas_value_unit");
  EXPECT_NE(r->refreshed, first);
  const auto names = namesOf(r->refreshed);
  EXPECT_EQ(names.size(), 30u);
  // Entries are installed as given, repeats included.
  for (const char* twice : {"manu_output_lin_low_meas_pv", "manu_output_lin_high_meas_pv", "manu_output_tab_val_meas_pv"})
    EXPECT_EQ(std::count(names.begin(), names.end(), twice), 2) << twice;
  EXPECT_EQ(namesOf(r->triggers).size(), 1u);

  // The unit relation computed twice still holds its two dependents once each.
  auto u = units("units_manu_alarm_delay");
  units("units_manu_alarm_delay");
  EXPECT_EQ(namesOf(u->dependents), words("manu_alarm_delay manu_check_error_delay"));
}

}  // namespace
}  // namespace qxr
