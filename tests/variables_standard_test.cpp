// The standard HART variables, the code tables, and the internal, index and
// unit variables: entry order, copied entries, type objects, validity.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "memory_host/memory_host.h"
#include "memory_host/session.h"

namespace qxr {
namespace {

using host::Ptr;
using host::memory::MemArrayItem;
using host::memory::MemBitEnumValue;
using host::memory::MemEnumValue;
using host::memory::MemVariableItem;
using host::memory::MemVariableType;

// Each test gets its own session, initialised before the test runs, so a build or host change in
// one test does not reach another.
class StandardVariables : public ::testing::Test {
 protected:
  void SetUp() override { s.init(); }

  // Looks up the registered variable object by name and kind; a missing one is reported under its
  // name.
  std::shared_ptr<MemVariableItem> item(const std::string& name) {
    auto v = s.host().findAs<MemVariableItem>(name, host::kVariable);
    EXPECT_TRUE(v) << name;
    return v;
  }

  // ComputeVarAttrs on the object registered for the variable.
  std::shared_ptr<MemVariableItem> build(const std::string& name) {
    // The memory object is handed over as the generic variable pointer and returned afterwards, so
    // the test reads what the computation wrote into it. A HostError thrown by the computation
    // reaches the caller.
    auto v = item(name);
    Ptr<host::VariableItem> obj = v;
    s.model().ComputeVarAttrs(s.host().kernel(), s.host().componentModel(), name, obj);
    return v;
  }

  // Returns the result of the validity computation itself; the item's stored validity flag is a
  // separate value that the tests check alongside.
  bool validity(const std::string& name) {
    Ptr<host::VariableItem> obj = item(name);
    return s.model().ComputeVarValidity(s.host().kernel(), s.host().componentModel(), name, obj);
  }

  // Computes an array's attributes, including its elements. Index variables need this first, and a
  // copying variable needs its table variable built first.
  void buildArray(const std::string& name) {
    Ptr<host::ArrayItem> obj = s.host().findAs<MemArrayItem>(name, host::kArray);
    s.model().ComputeArrayAttrs(s.host().kernel(), s.host().componentModel(), name, obj);
  }

  // Views the variable's type object as the memory host's type class to reach its entry vectors.
  static MemVariableType& typeOf(const std::shared_ptr<MemVariableItem>& v) {
    return *std::dynamic_pointer_cast<MemVariableType>(v->type.shared());
  }
  // Values in stored order, which is the order of presentation, not sorted.
  static std::vector<int> values(const MemVariableType& t) {
    std::vector<int> out;
    for (auto& [value, e] : t.entries) out.push_back(value);
    return out;
  }
  // Reads the description of the i-th stored entry by position, not by value; at() throws on a
  // position past the end.
  static std::string description(const MemVariableType& t, std::size_t i) {
    return static_cast<MemEnumValue*>(t.entries.at(i).second.get())->description;
  }
  static std::string help(const MemVariableType& t, std::size_t i) {
    return static_cast<MemEnumValue*>(t.entries.at(i).second.get())->help;
  }

  // Names given to new item references while `run` works: the variables read.
  template <class F>
  std::vector<std::string> referencesDuring(F run) {
    std::vector<std::string> names;
    s.host().setTraceSink([&](const host::memory::TraceRecord& r) {
      if (r.op == "Init" && r.args.is_array() && !r.args.empty()) names.push_back(r.args[0].get<std::string>());
    });
    run();
    s.host().setTraceSink(nullptr);
    return names;
  }

  // The host session shared by the helpers; its host holds the registered items and values.
  host::memory::Session s;
};

// Presentation order, highest value and the generic entries of enumerations.
TEST_F(StandardVariables, EnumerationsKeepTheirEntryOrder) {
  const struct Case {
    const char* name;
    int highest;
    std::vector<int> values;
  } cases[] = {
      {"__DDC__InterfaceVersion", 252, {252, 0, 1}},
      {"__DDC__RefreshOnConnect", 1, {1, 0}},
      {"__DDC__StaticAvailTime", 3600, {0, 120, 300, 600, 1200, 1800, 3600}},
      {"physical_signaling_code", 7, {0, 1, 2, 4, 5, 6, 7}},
      {"unique_device_type_code", 254, {0, 253, 254}},
      {"write_protect_code", 253, {0, 1, 250, 251, 252, 253}},
      {"alarm_selection_code", 253, {0, 1, 239, 250, 251, 252, 253}},
      {"transfer_function_code", 253, {0, 1, 2, 3, 4, 231, 232, 233, 250, 251, 252, 253}},
      {"rosemount_model_code", 20, {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
      {"rosemount_analytical_model_code", 11, {6, 7, 10, 11}},
      {"kayray_model_code", 15, {8, 9, 15}},
      {"micro_motion_model_code", 21, {7, 21}},
      {"operating_mode_code", 0, {0}},
      {"unit_none", 251, {251}},
      {"meas_value_units_sv", 251, {32, 33, 36, 59, 243, 251}},
      {"meas_alarm_select", 253, {0, 1, 251, 253}},
      {"op_meas_value_units", 59, {36, 59}},
  };
  for (const auto& c : cases) {
    auto& t = typeOf(build(c.name));
    EXPECT_EQ(t.kind, 4) << c.name;
    EXPECT_EQ(t.highestValue, c.highest) << c.name;
    EXPECT_EQ(values(t), c.values) << c.name;
  }
}

TEST_F(StandardVariables, CodeTablesHoldExactlyTheirCodes) {
  // Appends every integer from `from` to `to` inclusive.
  auto range = [](std::vector<int>& out, int from, int to) {
    for (int i = from; i <= to; ++i) out.push_back(i);
  };
  std::vector<int> units, materials, makers;
  // The unit ranges hold 65+19+24+1+9+4+1+5+4 = 132 codes.
  for (auto [a, b] : {std::pair{1, 65}, {70, 88}, {90, 113}, {120, 120}, {130, 138}, {150, 153}, {160, 160},
                      {235, 239}, {250, 253}})
    range(units, a, b);
  // Materials hold 27+1+1+4 = 33 codes and makers 74+1+4 = 79.
  for (auto [a, b] : {std::pair{0, 26}, {30, 30}, {239, 239}, {250, 253}}) range(materials, a, b);
  for (auto [a, b] : {std::pair{1, 74}, {100, 100}, {250, 253}}) range(makers, a, b);
  const struct Case {
    const char* name;
    const std::vector<int>& codes;
  } cases[] = {{"units_code", units}, {"material_code", materials}, {"company_identification_code", makers}};
  for (const auto& c : cases) EXPECT_EQ(values(typeOf(build(c.name))), c.codes) << c.name;
  // The sizes are asserted after the comparison, so an edited range is caught even when a table
  // was built to match it.
  ASSERT_EQ(units.size(), 132u);
  ASSERT_EQ(materials.size(), 33u);
  ASSERT_EQ(makers.size(), 79u);

  // The generic entries read the same in every table and carry no help.
  for (const char* name : {"transfer_function_code", "alarm_selection_code", "write_protect_code",
                           "burst_mode_control_code"})
    build(name);
  // The four generic entries are found by position, so they must be the last four in each table
  // (values 250 to 253 in the three code tables).
  for (const char* name : {"units_code", "material_code", "transfer_function_code", "alarm_selection_code",
                           "write_protect_code", "company_identification_code", "burst_mode_control_code"}) {
    auto& t = typeOf(item(name));
    const auto n = t.entries.size();
    EXPECT_EQ(description(t, n - 4), "Not used|fr|Non utilisé|de|Nicht verwendet|kt|siyousinai") << name;
    EXPECT_EQ(description(t, n - 3), "None|fr|Néant|de|Kein|kt|nasi") << name;
    EXPECT_EQ(description(t, n - 2), "Unknown|fr|Inconnu|de|Unbekannt|kt|mikakuninn") << name;
    EXPECT_EQ(description(t, n - 1), "Spcl|fr|Spécial|de|Sonder|kt|supesyaru") << name;
    for (std::size_t i = n - 4; i < n; ++i) EXPECT_EQ(help(t, i), "") << name;
  }
  // Every unit but the generic ones has its name as help; makers have none.
  auto& u = typeOf(item("units_code"));
  // The bound i + 4 < size skips the four generic entries; a failure prints the unit's value.
  for (std::size_t i = 0; i + 4 < u.entries.size(); ++i) EXPECT_NE(help(u, i), "") << u.entries[i].first;
  auto& m = typeOf(item("company_identification_code"));
  for (std::size_t i = 0; i < m.entries.size(); ++i) EXPECT_EQ(help(m, i), "") << m.entries[i].first;
}

TEST_F(StandardVariables, EmptyDescriptionsAreSetAsEmpty) {
  // A single entry whose description is set, and set to an empty text.
  auto& none = typeOf(build("unit_none"));
  ASSERT_EQ(none.entries.size(), 1u);
  EXPECT_EQ(description(none, 0), "");
  auto& sv = typeOf(build("meas_value_units_sv"));
  EXPECT_EQ(sv.entries.back().first, 251);
  EXPECT_EQ(description(sv, sv.entries.size() - 1), "");
  // Every entry of physical_signaling_code carries the same description.
  auto& phys = typeOf(build("physical_signaling_code"));
  for (std::size_t i = 0; i < phys.entries.size(); ++i)
    EXPECT_EQ(description(phys, i), "Bell 202 current|fr|Courant Bell 202|de|Bell 202 Strom|kt|.b.Bell 202 .e.dennryuu");
}

// The copying variables take the texts the host holds for the table variable
// at the time of the build, with an empty help.
TEST_F(StandardVariables, CopiesTakeTheTableTextsOfTheHost) {
  const struct Case {
    const char* copier;
    const char* table;
  } cases[] = {
      {"write_protect", "write_protect_code"},
      {"private_label_distributor", "company_identification_code"},
      {"burst_mode_select", "burst_mode_control_code"},
      {"meas_sensor_units", "units_code"},
  };
  for (const auto& c : cases) {
    // The table is built first, then the description of its last entry is changed on the host's
    // object. The copy built afterwards must show that change.
    auto& table = typeOf(build(c.table));
    // A text the host changed after the table was computed is what is copied.
    static_cast<MemEnumValue*>(table.entries.back().second.get())->description = "changed";
    auto& copy = typeOf(build(c.copier));
    ASSERT_FALSE(copy.entries.empty()) << c.copier;
    for (std::size_t i = 0; i < copy.entries.size(); ++i) {
      const int v = copy.entries[i].first;
      // Each copied value is looked up by value in the table, so the copy may hold fewer entries
      // than the table but none it lacks.
      auto original = table.Entry(v);
      ASSERT_TRUE(original) << c.copier << " " << v;
      EXPECT_EQ(description(copy, i), original->Description()) << c.copier << " " << v;
      EXPECT_EQ(help(copy, i), "") << c.copier << " " << v;
    }
  }
  // 79 is the size of the maker table, so the distributor copies all of it.
  EXPECT_EQ(typeOf(item("private_label_distributor")).entries.size(), 79u);
  EXPECT_EQ(description(typeOf(item("meas_sensor_units")), 0), "Not used|fr|Non utilisé|de|Nicht verwendet|kt|siyousinai");
  // Position 5 is the last of write_protect_code's six entries, the one changed above.
  EXPECT_EQ(description(typeOf(item("write_protect")), 5), "changed");

  // device_flags copies bit texts from flag_assignment, which has to be built first.
  build("flag_assignment");
  auto& flags = typeOf(build("device_flags"));
  ASSERT_EQ(flags.bitEntries.size(), 3u);
  // Three bits with masks 1, 2 and 4, so the highest bit is 4.
  EXPECT_EQ(flags.highestBit, 4);
  auto& table = typeOf(item("flag_assignment"));
  for (std::size_t i = 0; i < 3; ++i) {
    auto* bit = static_cast<MemBitEnumValue*>(flags.bitEntries[i].second.get());
    EXPECT_EQ(bit->mask, 1 << i);
    EXPECT_EQ(bit->description, table.Entry(1 << i)->Description());
    EXPECT_EQ(bit->help, "");
    EXPECT_FALSE(bit->statusClasses) << "copied bits get no status classes";
  }
}

// A copy whose table variable has not been computed fails the request with a
// host error; what was set before the failing step stays set.
TEST_F(StandardVariables, CopyBeforeTheTableFailsTheRequest) {
  const struct Case {
    const char* copier;
    const char* label;
  } cases[] = {
      {"write_protect", "Write protect|fr|Protect en écrit|de|Schreibgeschützt|kt|kakikomikinnsi"},
      {"private_label_distributor", "Distributor|fr|Distributeur|de|Vertreiber|kt|dhisutoribyu-ta-"},
      {"burst_mode_select", "Burst mode|fr|Mode rafale|de|Burst-Betriebsart|kt|ba-sutomo-do"},
      {"meas_sensor_units", "PV unit|fr|Unité VP|de|PV phys.Einheit|kt|.b.PV .e.tanni"},
      {"device_flags", "Dev flags|fr|Fanions instrument|de|Gerätekennzeichen|kt|debaisu sirusi"},
  };
  for (const auto& c : cases) {
    // A build that returns is a failure. An exception other than HostError is not caught and fails
    // the test.
    try {
      build(c.copier);
      ADD_FAILURE() << c.copier << " built without its table";
    } catch (const host::HostError& e) {
      EXPECT_EQ(e.code(), host::kObjectNotSet) << c.copier;
    }
    auto v = item(c.copier);
    // The label is set before the copying step fails, while the type has neither value nor bit
    // entries.
    EXPECT_EQ(v->label, c.label) << c.copier;
    auto& t = typeOf(v);
    EXPECT_TRUE(t.entries.empty() && t.bitEntries.empty()) << c.copier;
  }
}

// FLOAT and INTEGER variables install a new type object; the other kinds
// work on the object the host holds.
TEST_F(StandardVariables, FloatAndIntegerGetANewTypeObject) {
  const struct Case {
    const char* name;
    bool fresh;
  } cases[] = {
      {"meas_analog_value", true}, {"meas_damping_value", true}, {"RESETING_LOCAL", true},
      {"units_code", false},       {"hardware_revision", false}, {"tag", false},
  };
  for (const auto& c : cases) {
    auto v = item(c.name);
    // The type pointer is kept and the old object is marked with a stale format and an entry 99. A
    // fresh object shows neither mark; a kept one is the same pointer.
    auto before = v->type;
    auto& old = typeOf(v);
    old.SetDisplayFormat("stale");
    old.AddEntry(99, s.host().NewEnumValue());
    build(c.name);
    EXPECT_EQ(v->type == before, !c.fresh) << c.name;
    if (c.fresh) {
      EXPECT_TRUE(typeOf(v).entries.empty()) << c.name;
      EXPECT_NE(typeOf(v).displayFormat, "stale") << c.name;
    }
  }
}

// Numeric kinds get the numeric initialisation, then their own formats and
// limits; UNSIGNED without own formats keeps "%G".
TEST_F(StandardVariables, NumericInitialisationAndOwnAttributes) {
  const struct Case {
    const char* name;
    int kind;
    // Zero stands for a size that must stay unset.
    int size;  // 0: not set
    const char* display;
    const char* edit;
    std::optional<int> min, max;
  } cases[] = {
      {"hardware_revision", 3, 1, "%G", "%G", {}, {}},
      {"device_id", 3, 3, "%G", "%G", {}, {}},
      {"transmitter_revision", 3, 1, "%G", "%G", 2, 2},
      {"request_preambles", 3, 1, "%G", "%G", 2, 20},
      {"universal_revision", 3, 1, "%G", "%G", {}, 253},
      {"polling_address", 3, 1, "%G", "%G", {}, 15},
      {"final_assembly_number", 3, 3, "%G", "8u", {}, 16777215},
      {"meas_sensor_serial_number", 3, 3, "7d", "7d", {}, {}},
      {"unit_manu_alarm_delay", 3, 1, "%G", "%G", {}, {}},
      {"meas_analog_value", 0, 0, ".2f", "%G", {}, {}},
      {"meas_upper_range_value", 0, 0, ".2f", ".2f", {}, {}},
      {"parDisplayHidden", 2, 1, "%G", "%G", {}, {}},
  };
  for (const auto& c : cases) {
    auto& t = typeOf(build(c.name));
    EXPECT_EQ(t.kind, c.kind) << c.name;
    EXPECT_EQ(t.size, c.size ? std::optional<std::int16_t>(c.size) : std::nullopt) << c.name;
    EXPECT_EQ(t.scalingFactor, host::Value(static_cast<std::int16_t>(1))) << c.name;
    // The numeric flag is explicitly false for every case.
    EXPECT_EQ(t.numericFlag, false) << c.name;
    EXPECT_EQ(t.displayFormat, c.display) << c.name;
    EXPECT_EQ(t.editFormat, c.edit) << c.name;
    if (c.min) {
      ASSERT_TRUE(t.minValues.count(0)) << c.name;
      EXPECT_EQ(t.minValues.at(0).asInteger(), *c.min) << c.name;
    } else {
      EXPECT_TRUE(t.minValues.empty()) << c.name;
    }
    if (c.max) {
      ASSERT_TRUE(t.maxValues.count(0)) << c.name;
      EXPECT_EQ(t.maxValues.at(0).asInteger(), *c.max) << c.name;
    } else {
      EXPECT_TRUE(t.maxValues.empty()) << c.name;
    }
  }
  // 16777215 does not fit an Integer: it reaches the host as a Long.
  EXPECT_EQ(typeOf(item("final_assembly_number")).maxValues.at(0), host::Value(static_cast<std::int32_t>(16777215)));
}

// Handling: set only where the definition states it.
TEST_F(StandardVariables, HandlingIsSetOnlyWhereStated) {
  // Untouched means neither handling flag is true; a flag set to false counts as untouched here.
  enum H { Untouched, R, W, RW };
  const struct Case {
    const char* name;
    H handling;
  } cases[] = {
      {"polling_address", W},   {"response_preambles", W},     {"burst_command_number", W},
      {"burst_mode_select", W}, {"device_status", R},          {"write_protect", R},
      {"tag", Untouched},       {"message", Untouched},        {"descriptor", Untouched},
      {"date", Untouched},      {"final_assembly_number", Untouched},
      {"units_code", Untouched}, {"comm_status", Untouched},   {"response_code", Untouched},
      {"phys_tag_desc", RW},    {"__DDC__FDTLogingLocation", RW}, {"RESETING_LOCAL", RW},
      {"variable_array_main_index", Untouched}, {"unit_mgl", R}, {"meas_value_units_pv", Untouched},
      {"__DDC__PatchRev", R},   {"__DDC__DTM_is_online", Untouched},
  };
  // Prerequisites: write_protect and burst_mode_select copy these tables, and
  // variable_array_main_index needs its array computed.
  build("write_protect_code");
  build("burst_mode_control_code");
  buildArray("variable_array_main");
  for (const auto& c : cases) {
    auto v = build(c.name);
    if (c.handling == Untouched) {
      EXPECT_FALSE(v->handlingRead || v->handlingWrite) << c.name;
      continue;
    }
    // An optional compared with a bool is equal only when engaged, so for R the write flag must be
    // set to false, not left unset.
    EXPECT_EQ(v->handlingRead, c.handling == R || c.handling == RW) << c.name;
    EXPECT_EQ(v->handlingWrite, c.handling == W || c.handling == RW) << c.name;
  }
}

// Constant validities hold after every build, whatever the host had set;
// every other variable of these groups leaves the validity alone.
TEST_F(StandardVariables, ConstantValiditiesOverrideTheHost) {
  const struct Case {
    const char* name;
    std::optional<bool> constant;
  } cases[] = {
      {"__DDC__FDTLogingLocation", true}, {"__DDC__INVOKEFUNCTIONID", true}, {"RESETING_LOCAL", true},
      {"parDisplayHidden", false},        {"__DDC__DynAvailTime", {}},       {"units_code", {}},
      {"device_status", {}},              {"variable_array_index_pv", {}},
  };
  // variable_array_index_pv needs its array built before it can be computed.
  buildArray("variable_array_pv");
  for (const auto& c : cases) {
    // Each variable is preset to true and then to false. A constant validity overrides both
    // presets; any other variable must keep the preset, both after the build and from the validity
    // computation.
    for (bool before : {true, false}) {
      item(c.name)->validity = before;
      auto v = build(c.name);
      EXPECT_EQ(v->validity, c.constant.value_or(before)) << c.name << " after " << before;
      v->validity = before;
      EXPECT_EQ(validity(c.name), c.constant.value_or(before)) << c.name << " after " << before;
    }
  }
}

// op_meas_value_units exists while the second input is present and measures;
// manu_mode is read only when the input is present.
TEST_F(StandardVariables, SecondInputUnitValidity) {
  const struct Case {
    host::Value phEnabled, mode;
    bool valid;
    bool readsMode;
  } cases[] = {
      {host::Value(), host::Value(std::int16_t{2}), false, false},
      {host::Value(std::int16_t{0}), host::Value(std::int16_t{2}), false, false},
      {host::Value(std::int16_t{2}), host::Value(std::int16_t{1}), false, false},
      {host::Value(host::Null{}), host::Value(std::int16_t{1}), false, false},
      {host::Value(std::int32_t{1}), host::Value(), false, true},
      {host::Value(std::int16_t{1}), host::Value(std::int16_t{0}), false, true},
      {host::Value(std::int16_t{1}), host::Value(std::int16_t{1}), true, true},
      {host::Value(1.0), host::Value(std::int32_t{2}), true, true},
      {host::Value(std::int16_t{1}), host::Value(std::int16_t{-1}), false, true},
      {host::Value(std::int16_t{1}), host::Value(host::Null{}), false, true},
  };
  for (const auto& c : cases) {
    s.host().setValue("manu_pH_enabled", c.phEnabled);
    s.host().setValue("manu_mode", c.mode);
    const auto label = c.phEnabled.toString() + "/" + c.mode.toString();
    // The names read during the build show whether manu_mode was consulted.
    std::vector<std::string> reads = referencesDuring([&] { build("op_meas_value_units"); });
    EXPECT_EQ(item("op_meas_value_units")->validity, c.valid) << label;
    const bool readMode = std::find(reads.begin(), reads.end(), "manu_mode") != reads.end();
    EXPECT_EQ(readMode, c.readsMode) << label;
    // The validity computation must agree with the build and read the same operands.
    reads = referencesDuring([&] { EXPECT_EQ(validity("op_meas_value_units"), c.valid) << label; });
    EXPECT_EQ(std::find(reads.begin(), reads.end(), "manu_mode") != reads.end(), c.readsMode) << label;
  }
}

// The valid indices are the current element indices of the array, in element
// order, rebuilt on every request.
TEST_F(StandardVariables, IndexVariablesFollowTheirArray) {
  const struct Case {
    const char* variable;
    const char* array;
  } cases[] = {
      {"variable_array_main_index", "variable_array_main"},   {"variable_array_index_pv", "variable_array_pv"},
      {"variable_array_index_pv_1", "variable_array_pv_1"},   {"variable_array_index_tv", "variable_array_tv"},
      {"variable_array_index_tv_1", "variable_array_tv_1"},   {"variable_array_index_2_lin", "variable_array_2_lin"},
      {"variable_array_index_2_sim", "variable_array_2_sim"}, {"variable_array_index_2_tab", "variable_array_2_tab"},
      {"variable_array_index_4_pvtemp", "variable_array_4_pvtemp"},
      {"variable_array_index_4_PID", "variable_array_4_PID"},
      {"variable_array_index_4_timer", "variable_array_4_timer"},
      {"variable_array_index_4_clean", "variable_array_4_clean"},
      {"variable_array_index_4_3Pstep", "variable_array_4_3Pstep"},
  };
  // Collects each element's index as a 16-bit value in element order.
  auto indicesOf = [](const std::shared_ptr<MemArrayItem>& a) {
    std::vector<std::int16_t> out;
    auto list = a->Elements();
    for (std::int32_t i = 0; i < list->Count(); ++i) out.push_back(static_cast<std::int16_t>(list->Item(i)->Index()));
    return out;
  };
  for (const auto& c : cases) {
    buildArray(c.array);
    auto array = s.host().findAs<MemArrayItem>(c.array, host::kArray);
    auto v = build(c.variable);
    auto& t = typeOf(v);
    EXPECT_EQ(t.kind, 6) << c.variable;
    EXPECT_EQ(t.size, 1) << c.variable;
    // The type refers to the very array object the host holds.
    EXPECT_EQ(t.indexedArray.get(), static_cast<host::ArrayItem*>(array.get())) << c.variable;
    auto& valid = static_cast<host::memory::MemIndexValueList&>(*t.validIndexes);
    EXPECT_EQ(valid.indexes, indicesOf(array)) << c.variable;
    EXPECT_FALSE(valid.indexes.empty()) << c.variable;
  }
  // The main array contributes 57 indices.
  EXPECT_EQ(static_cast<host::memory::MemIndexValueList&>(*typeOf(item("variable_array_main_index")).validIndexes).indexes.size(),
            57u);

  // The host replaces the array's elements: the next build follows, with a
  // new list (an index the array lacks is no longer valid).
  auto array = s.host().findAs<MemArrayItem>("variable_array_pv", host::kArray);
  auto list = s.host().NewElementList();
  // Indices 120 and 36 go in that order, so the expected list checks element order is kept rather
  // than sorted.
  for (int index : {120, 36}) {
    auto e = s.host().NewArrayElement();
    e->SetIndex(index);
    list->Add(e, 0, 0);
  }
  array->SetElements(list);
  auto old = typeOf(item("variable_array_index_pv")).validIndexes;
  auto& t = typeOf(build("variable_array_index_pv"));
  // The rebuilt type holds a new list object, not the old one updated.
  EXPECT_NE(t.validIndexes, old);
  EXPECT_EQ(static_cast<host::memory::MemIndexValueList&>(*t.validIndexes).indexes, (std::vector<std::int16_t>{120, 36}));
}

// An array the host has not computed has no element list: the request fails.
TEST_F(StandardVariables, IndexVariableBeforeItsArrayFailsTheRequest) {
  // With no element list the computation throws, and the label stays unset, unlike the copying
  // variables.
  EXPECT_THROW(build("variable_array_index_tv"), host::HostError);
  EXPECT_EQ(item("variable_array_index_tv")->label, "");
}

// Every bit of the transmitter-specific status bytes carries STATE and one
// output class with both flags set explicitly; the summary byte carries
// HARDWARE and CORRECTABLE and no output class.
TEST_F(StandardVariables, StatusBitsCarryTheirClasses) {
  // Each of the four status bytes has eight bits with masks 1 to 0x80.
  for (const char* name : {"xmtr_specific_status_0", "xmtr_specific_status_1", "xmtr_specific_status_2",
                           "xmtr_specific_status_3"}) {
    auto& t = typeOf(build(name));
    EXPECT_EQ(t.highestBit, 0x80) << name;
    ASSERT_EQ(t.bitEntries.size(), 8u) << name;
    for (std::size_t i = 0; i < 8; ++i) {
      auto* bit = static_cast<MemBitEnumValue*>(t.bitEntries[i].second.get());
      EXPECT_EQ(t.bitEntries[i].first, 1 << i) << name;
      auto& classes = static_cast<host::memory::MemStatusClasses&>(*bit->statusClasses);
      // Each bit's class map holds three flags, one of them under key 7, and one output class.
      EXPECT_EQ(classes.flags.count(7), 1u) << name << " bit " << i;
      EXPECT_EQ(classes.flags.size(), 3u) << name << " bit " << i;
      auto& outputs = static_cast<host::memory::MemOutputClassList&>(*classes.outputs);
      EXPECT_EQ(outputs.classes.size(), 1u) << name << " bit " << i;
    }
  }
  auto& comm = typeOf(build("comm_status"));
  std::vector<int> masks;
  for (auto& [mask, e] : comm.bitEntries) {
    masks.push_back(mask);
    auto& classes = static_cast<host::memory::MemStatusClasses&>(*static_cast<MemBitEnumValue*>(e.get())->statusClasses);
    // Every comm_status bit has exactly flags 0 and 9 set and an empty output class list.
    EXPECT_EQ(classes.flags, (std::map<int, bool>{{0, true}, {9, true}}));
    EXPECT_TRUE(static_cast<host::memory::MemOutputClassList&>(*classes.outputs).classes.empty());
  }
  // Masks 0x01, 0x04 and 0x80 are absent; the highest bit is the largest mask present.
  EXPECT_EQ(masks, (std::vector<int>{0x02, 0x08, 0x10, 0x20, 0x40}));
  EXPECT_EQ(comm.highestBit, 0x40);
}

// The device's identity is its own: a manufacturer code the manufacturer
// table does not assign, and one entry each.
TEST_F(StandardVariables, IdentityEntries) {
  // One entry, whose value is also the highest value.
  auto& maker = typeOf(build("manufacturer_id"));
  ASSERT_EQ(maker.entries.size(), 1u);
  EXPECT_EQ(maker.highestValue, maker.entries[0].first);
  EXPECT_EQ(description(maker, 0), "Korvath|kt|.b.Korvath.e.");
  auto& table = typeOf(build("company_identification_code"));
  // The maker table must hold no entry for the manufacturer's code.
  EXPECT_FALSE(table.Entry(maker.entries[0].first)) << "the manufacturer code is assigned to another maker";
  auto& type = typeOf(build("device_type"));
  ASSERT_EQ(type.entries.size(), 1u);
  EXPECT_EQ(type.highestValue, type.entries[0].first);
  EXPECT_EQ(description(type, 0), "Tarnelo QXR500");
}

}  // namespace
}  // namespace qxr
