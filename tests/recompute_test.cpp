// A host recomputes an item on the object it registered whenever a value
// changes. Whatever the earlier state left on the objects, the second
// computation must show exactly what a fresh host computes for the new state:
// every item, every attribute. The states flip each variable that any item
// reads through the values its conditions compare with (its enumeration's
// values and small numbers around the thresholds), from a configured
// analyser, then follow a seeded random walk over those values from an empty
// host.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "memory_host/session.h"
#include "qxr500/commands.h"
#include "variables/variables.h"

namespace qxr {
namespace {

using host::memory::Json;
using host::memory::Session;

// The document of a computation, items and diagnostics.
Json computed(Session& s) {
  Json d = tool::dumpDocument(s, {});
  d.erase("kernel");
  return d;
}

Json freshAt(const Json& values) {
  Session s;
  s.init();
  s.setValues(values);
  s.computeAll();
  return computed(s);
}

// The variables the computation of every item reads, in a few states.
std::vector<std::string> variablesRead(const std::vector<Json>& states) {
  std::map<std::string, std::string> byId;
  std::set<std::string> read;
  for (const auto& values : states) {
    Session s;
    s.host().setTraceSink([&](const host::memory::TraceRecord& r) {
      if (r.op == "Value") read.insert(r.object);
    });
    s.init();
    for (std::size_t i = 0; i < variables::kCount; ++i) {
      const std::string n(variables::name(i));
      byId[s.host().findAs<host::memory::MemVariableItem>(n, host::kVariable)->id()] = n;
    }
    s.setValues(values);
    s.computeAll();
  }
  std::vector<std::string> out;
  for (const auto& id : read) out.push_back(byId.at(id));
  return out;
}

// The values worth giving a variable: those its enumeration names at either
// base state, and small whole numbers around the thresholds the conditions use.
std::vector<Json> candidates(const std::string& variable, const std::vector<Json>& documents) {
  std::set<std::int64_t> numbers = {0, 1, 2, 10};
  for (const auto& d : documents) {
    const auto& item = d["items"][variable];
    if (item["type"].contains("entries"))
      for (const auto& e : item["type"]["entries"]) numbers.insert(e["value"].get<std::int64_t>());
  }
  std::vector<Json> out;
  for (auto n : numbers) out.emplace_back(n);
  out.emplace_back(1.5);
  return out;
}

// The configured analyser: second input in ORP mode, relays and outputs
// present, so that most conditional attributes are live.
Json configured() {
  return Json{{"manu_pH_enabled", 1},        {"manu_mode", 2},          {"manu_meas_value_unit", 2},
              {"manu_sensor_type", 4},       {"manu_contact_number", 2}, {"manu_output_select_output", 1},
              {"manu_output_select_type", 2}, {"manu_output_tab_pair_count", 5}, {"manu_s_version_enabled", 1}};
}

// What differs between the document after the walk and the fresh one: the
// item and the attribute.
std::string difference(const Json& after, const Json& fresh) {
  const Json patch = Json::diff(fresh, after);
  std::string out;
  for (std::size_t i = 0; i < patch.size() && i < 8; ++i)
    out += "\n  " + patch[i]["op"].get<std::string>() + " " + patch[i]["path"].get<std::string>();
  return out;
}

TEST(Recomputation, EveryItemAfterAnyEarlierStateEqualsAFreshHost) {
  const Json empty = Json::object();
  const std::vector<Json> bases = {empty, configured()};
  const std::vector<Json> baseDocs = {freshAt(empty), freshAt(configured())};
  const auto read = variablesRead(bases);
  ASSERT_FALSE(read.empty());

  // The walk: from the configured analyser, each read variable through its
  // candidate values (closing the gates the others open, too) and back; then
  // a seeded random walk over all of them from the empty host.
  std::vector<Json> walk;
  const Json base = configured();
  walk.push_back(base);
  for (const auto& v : read) {
    for (const auto& value : candidates(v, baseDocs)) {
      Json state = base;
      state[v] = value;
      walk.push_back(state);
    }
    walk.push_back(base);
  }
  std::mt19937 random(17);
  Json state = empty;
  walk.push_back(state);
  for (int step = 0; step < 40; ++step) {
    for (int k = 0; k < 3; ++k) {
      const auto& v = read[random() % read.size()];
      const auto values = candidates(v, baseDocs);
      state[v] = values[random() % values.size()];
    }
    if (step % 20 == 19) state.erase(read[random() % read.size()]);
    walk.push_back(state);
  }

  Session s;
  s.init();
  std::map<std::string, Json> fresh;
  Json previous;
  int failures = 0;
  for (const auto& values : walk) {
    s.replaceValues(values);
    s.recomputeAll();
    const Json after = computed(s);
    auto& expected = fresh[values.dump()];
    if (expected.is_null()) expected = freshAt(values);
    if (after != expected) {
      ADD_FAILURE() << "computed at " << previous.dump() << ", then at " << values.dump()
                    << "; what survived (item/attribute):" << difference(after, expected);
      if (++failures == 5) return;
    }
    previous = values;
  }
}

}  // namespace
}  // namespace qxr
