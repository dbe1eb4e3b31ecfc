// The one builder of all variables: turns a VariableDef row into host calls,
// in the fixed order validity, label, help, constant unit, class, type,
// handling, post-edit actions, refresh actions.
#include "variables/builder.h"

#include <limits>

namespace qxr::variables {

using host::Ptr;

// A real number keeps its floating value. An integer in the int16 range becomes an int16; any
// other becomes an int32. 300 gives int16, 40000 gives int32.
host::Value Number::toValue() const {
  if (real) return host::Value(value);
  if (value >= std::numeric_limits<std::int16_t>::min() && value <= std::numeric_limits<std::int16_t>::max())
    return host::Value(static_cast<std::int16_t>(value));
  return host::Value(static_cast<std::int32_t>(value));
}

namespace {

// Enumerated, bit-enumerated and index kinds are not numeric, so they get no scaling, formats or
// limits.
bool isNumeric(TypeKind k) { return k == TypeKind::Float || k == TypeKind::Integer || k == TypeKind::Unsigned; }

// The table variable's type, resolved anew for every copied entry.
Ptr<host::VariableType> tableType(const kit::Request& rq, std::string_view table) {
  // Resolved again through the kernel on each call, once for each copied entry.
  return rq.kernel()->ResolveVariable(rq.ref(table, host::kVariable))->AsItem()->AsVariable()->Type();
}

// Sets the highest value, then adds each entry whose condition holds for these operands, or that
// has no condition. With copyFrom, the description comes from the table variable's entry of the
// same value, and the help is emptied.
void addEntries(const kit::Request& rq, const Operands& v, const TypeDef& t, const Ptr<host::VariableType>& type) {
  type->SetHighestValue(t.highest);
  for (const EnumEntry& e : t.entries) {
    if (e.when && !e.when(v)) continue;
    // Owns the copied text while `description` refers to it, until SetDescription has taken it.
    std::string copied;
    LocalizedText description = e.description;
    LocalizedText help = e.help;
    if (!t.copyFrom.empty()) {
      copied = tableType(rq, t.copyFrom)->Entry(e.value)->Description();
      description = copied;
      help = "";
    }
    auto entry = rq.factory().NewEnumValue();
    entry->SetValue(e.value);
    entry->SetDescription(description);
    entry->SetHelp(help);
    type->AddEntry(e.value, entry);
  }
}

// Bits follow the same copying rule as entries. Only bits that are not copied get status classes
// and output classes; copied bits get an empty help, no action and no functional class, like every
// bit here.
void addBits(const kit::Request& rq, const TypeDef& t, const Ptr<host::VariableType>& type) {
  type->SetHighestBit(t.highest);
  for (const BitEntry& b : t.bits) {
    std::string copied;
    LocalizedText description = b.description;
    if (!t.copyFrom.empty()) {
      copied = tableType(rq, t.copyFrom)->Entry(b.mask)->Description();
      description = copied;
    }
    auto entry = rq.factory().NewBitEnumValue();
    entry->SetValue(b.mask);
    entry->SetDescription(description);
    entry->SetHelp("");
    entry->SetAction(nullptr);
    entry->SetFunctionalClass(nullptr);
    if (t.copyFrom.empty()) {
      auto classes = rq.factory().NewStatusClasses();
      entry->SetStatusClasses(classes);
      auto outputs = rq.factory().NewOutputClassList();
      classes->SetOutputClasses(outputs);
      // Each listed status class index has its flag set; the others keep their default.
      for (std::int16_t i : b.statusClasses) classes->SetFlag(i, true);
      for (const OutputClassDef& oc : b.outputClasses) {
        auto cls = rq.factory().NewOutputClass();
        cls->SetKind(oc.kind);
        // Flag 0 carries the output class's manual setting, flag 1 its bad setting.
        cls->SetFlag(0, oc.manual);
        cls->SetFlag(1, oc.bad);
        outputs->Add(cls);
      }
    }
    type->AddBitEntry(b.mask, entry);
  }
}

// The valid indexes are the indexed array's element indexes, in element order, each narrowed to
// int16.
void fillIndex(const kit::Request& rq, const TypeDef& t, const Ptr<host::VariableType>& type) {
  auto array = rq.kernel()->ResolveArray(rq.ref(t.indexedArray, host::kArray));
  type->SetIndexedArray(array->AsItem()->AsArray());
  type->SetValidIndexes(rq.factory().NewIndexValueList());
  auto elements = type->IndexedArray()->Elements();
  const std::int32_t n = elements->Count();
  for (std::int32_t i = 0; i < n; ++i) {
    auto index = static_cast<std::int16_t>(elements->Item(i)->Index());
    type->ValidIndexes()->Add(index);
  }
}

// Float and Integer get a fresh type attached to the variable; other kinds change the type the
// variable already has. Numeric kinds first get scale 1, "%G" formats and the numeric flag
// cleared, and the row's display, edit, min and max then override them at limit slot 0.
void buildType(const kit::Request& rq, const Operands& v, const TypeDef& t, const Ptr<host::VariableItem>& obj) {
  Ptr<host::VariableType> type;
  if (t.kind == TypeKind::Float || t.kind == TypeKind::Integer) {
    type = rq.factory().NewVariableType();
    obj->SetType(type);
  } else {
    type = obj->Type();
  }
  type->SetKind(static_cast<std::int32_t>(t.kind));
  if (t.kind != TypeKind::Float) type->SetSize(t.size);
  if (isNumeric(t.kind)) {
    type->SetScalingFactor(host::Value(static_cast<std::int16_t>(1)));
    type->SetDisplayFormat("%G");
    type->SetEditFormat("%G");
    type->SetNumericFlag(false);
    if (t.display.present) type->SetDisplayFormat(t.display.value(v));
    if (t.edit.present) type->SetEditFormat(t.edit.value(v));
    if (t.min.present) type->SetMinValue(0, t.min.value(v).toValue());
    if (t.max.present) type->SetMaxValue(0, t.max.value(v).toValue());
  }
  switch (t.kind) {
    case TypeKind::Enumerated:
      addEntries(rq, v, t, type);
      break;
    case TypeKind::BitEnumerated:
      addBits(rq, t, type);
      break;
    case TypeKind::Index:
      fillIndex(rq, t, type);
      break;
    default:
      break;
  }
}

// Both flags are cleared before being set: flag 1 stands for read, flag 0 for write, and ReadWrite
// sets both.
void setHandling(const Ptr<host::VariableItem>& obj, Handling h) {
  obj->SetHandlingFlag(0, false);
  obj->SetHandlingFlag(1, false);
  if (h == Handling::Read || h == Handling::ReadWrite) obj->SetHandlingFlag(1, true);
  if (h == Handling::Write || h == Handling::ReadWrite) obj->SetHandlingFlag(0, true);
}

// Adds each method the chosen list gives for these operands, in list order.
Ptr<host::ItemRefList> actionList(const kit::Request& rq, const Operands& v, const Chosen<Methods>& a) {
  auto list = rq.factory().NewItemRefList();
  for (std::string_view m : a.value(v)) list->Add(rq.ref(m, host::kMethod), 1, 0);
  return list;
}

}  // namespace

void applyValidity(const kit::Request& rq, const VariableDef& def, const Ptr<host::VariableItem>& obj) {
  switch (def.validity.kind) {
    case Validity::Kind::Untouched:
      return;
    case Validity::Kind::Constant:
      obj->SetValidity(def.validity.constant);
      return;
    // The object is set valid before its rule runs, and then takes the rule's result.
    case Validity::Kind::Rule: {
      obj->SetValidity(true);
      Operands v(rq);
      obj->SetValidity(def.validity.rule(v));
      return;
    }
  }
}

void build(const kit::Request& rq, const VariableDef& def, const Ptr<host::VariableItem>& obj) {
  // One operand set serves every chosen attribute of this row.
  Operands v(rq);
  applyValidity(rq, def, obj);
  if (def.label.present) obj->SetLabel(def.label.value(v));
  if (def.help.present) obj->SetHelp(def.help.value(v));
  // A row without a unit but with a family takes the family's unit. A row without a family uses
  // its own unit, and if that is absent, no unit is set.
  const Chosen<LocalizedText>& unit = def.unit.present || !def.family ? def.unit : def.family->unit;
  if (unit.present) obj->SetConstantUnit(unit.value(v));

  auto flags = obj->ClassFlags();
  for (int i = 0; i < kClassFlagCount; ++i) flags->SetFlag(static_cast<std::int16_t>(i), false);
  // Bit i of the row's classes sets flag i: 0x5 sets flags 0 and 2, and all other flags stay
  // cleared.
  for (int i = 0; i < kClassFlagCount; ++i)
    if (def.classes & (1u << i)) flags->SetFlag(static_cast<std::int16_t>(i), true);

  buildType(rq, v, def.family ? def.family->type : def.type, obj);

  // Untouched leaves the object's handling flags as they were.
  if (def.handling.present) {
    const Handling h = def.handling.value(v);
    if (h != Handling::Untouched) setHandling(obj, h);
  }

  if (def.postEdit.present) obj->SetPostEditActions(actionList(rq, v, def.postEdit));
  if (def.refresh.present) obj->SetRefreshActions(actionList(rq, v, def.refresh));
}

}  // namespace qxr::variables
