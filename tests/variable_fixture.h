// What the variable tests share: operand value lists, a variable computed on a
// fresh host object with those values in the host, and readers of the result.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "memory_host/session.h"

namespace qxr::testing_support {

using host::Value;
using host::memory::MemVariableItem;
using host::memory::MemVariableType;

using Values = std::vector<std::pair<std::string_view, Value>>;
using Entries = std::vector<std::pair<std::int32_t, std::string>>;

// Describes operand values for failure messages.
inline std::string show(const Values& values) {
  std::string out;
  for (const auto& [name, value] : values)
    out += std::string(name) + "=" +
           (value.isNull() ? "Null" : value.isString() ? "\"" + value.toString() + "\"" : value.toString()) + " ";
  return out;
}

class VariableTest : public ::testing::Test {
 protected:
  void SetUp() override { s.init(); }

  void setValues(const Values& values) {
    s.host().clearValues();
    for (const auto& [name, value] : values) s.host().setValue(name, value);
  }

  // ComputeVarAttrs on a fresh object whose validity starts as `initialValidity`.
  std::shared_ptr<MemVariableItem> build(std::string_view name, const Values& values, bool initialValidity = true) {
    setValues(values);
    host::Ptr<host::VariableItem> obj = s.host().NewVariableItem();
    obj->SetValidity(initialValidity);
    s.model().ComputeVarAttrs(s.host().kernel(), s.host().componentModel(), name, obj);
    return std::static_pointer_cast<MemVariableItem>(obj.shared());
  }

  // ComputeVarValidity on a fresh object whose validity starts as `initialValidity`.
  bool validity(std::string_view name, const Values& values, bool initialValidity) {
    setValues(values);
    host::Ptr<host::VariableItem> obj = s.host().NewVariableItem();
    obj->SetValidity(initialValidity);
    return s.model().ComputeVarValidity(s.host().kernel(), s.host().componentModel(), name, obj);
  }

  static MemVariableType& type(const std::shared_ptr<MemVariableItem>& item) {
    return *static_cast<MemVariableType*>(item->type.get());
  }

  // The entries as (value, description); every entry must carry its value and an empty help.
  static Entries entries(const std::shared_ptr<MemVariableItem>& item) {
    Entries out;
    for (const auto& [value, entry] : type(item).entries) {
      auto* e = static_cast<host::memory::MemEnumValue*>(entry.get());
      EXPECT_EQ(e->value, value);
      EXPECT_EQ(e->help, "");
      out.emplace_back(value, e->description);
    }
    return out;
  }

  host::memory::Session s;
};

}  // namespace qxr::testing_support
