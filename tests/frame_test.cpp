// Registration, dispatch and identity of the server frame.
#include <gtest/gtest.h>

#include "frame/kernel_information.h"
#include "memory_host/session.h"
#include "kit/description.h"
#include "kit/exact_map.h"
#include "text/diagnostics.h"
#include "variables/catalogue.h"

namespace qxr {
namespace {

using host::memory::Session;

// After init, the item list must hold exactly as many items as the kit description counts, and the
// command list exactly its command count. Every command ref must have kind kCommand, and the
// relation list must hold 28 refs.
TEST(Frame, InitRegistersEveryItemInOrder) {
  Session s;
  s.init();
  auto& list = *s.host().itemList();
  ASSERT_EQ(list.items.size(), kit::kDescription.items());
  // The command list is reached through its shared pointer and cast to the memory host's concrete
  // ref list, so the refs can be counted and inspected directly.
  auto cl = std::static_pointer_cast<host::memory::MemItemRefList>(s.host().commandList().shared());
  ASSERT_EQ(cl->refs.size(), kit::kDescription.commands);
  for (auto& r : cl->refs) EXPECT_EQ(static_cast<host::memory::MemItemRef*>(r.get())->kind, host::kCommand);
  // Registration order is pinned only through the first command. front() relies on the size
  // assertion above having passed with a non-zero count.
  EXPECT_EQ(static_cast<host::memory::MemItemRef*>(cl->refs.front().get())->name, "read_unique_identifier");
  auto rl = std::static_pointer_cast<host::memory::MemItemRefList>(s.host().relationList().shared());
  EXPECT_EQ(rl->refs.size(), 28u);
}

// Every name in the list differs from "manu_mode" by case, by a trailing space or by being empty,
// or is another variable name. ComputeVarAttrs must hand back the very pointer it was given, and
// ComputeVarValidity must report false.
TEST(Frame, UnknownNamesLeaveObjUnchanged) {
  Session s;
  s.init();
  auto k = s.host().kernel();
  auto cm = s.host().componentModel();
  host::Ptr<host::VariableItem> v = s.host().findAs<host::memory::MemVariableItem>("manu_mode", host::kVariable);
  // Validity is cleared first so that the false expected from ComputeVarValidity can only be the
  // stored value read back.
  v->SetValidity(false);
  for (const char* name : {"MANU_MODE", "manu_mode ", "", "Manu_mode", "units_meas_value_units_pv"}) {
    // The host's call counter is read before each pair of compute calls, so the test can count the
    // host round trips one name causes.
    auto before = s.host().calls();
    auto back = s.model().ComputeVarAttrs(k, cm, name, v);
    EXPECT_EQ(back, v);
    EXPECT_FALSE(s.model().ComputeVarValidity(k, cm, name, v)) << name;
    // Only the Validity read of ComputeVarValidity reaches the host.
    EXPECT_EQ(s.host().calls() - before, 1u) << name;
  }
  host::Ptr<host::RefreshRelation> rr = s.host().findAs<host::memory::MemRefreshRelation>("refresh_main", host::kRefreshRelation);
  auto before = s.host().calls();
  // The unit relation is left null. An unchanged call count afterwards shows the unhandled name
  // leads to no host access at all.
  host::Ptr<host::UnitRelation> asUnit;  // a refresh relation name is unknown to ComputeUnitSpecifier
  s.model().ComputeUnitSpecifier(k, cm, "refresh_main", asUnit);
  EXPECT_EQ(s.host().calls(), before);
  host::Ptr<host::Object> any;
  // A null object passed with a name the function does not handle comes back unchanged, that is,
  // still null.
  EXPECT_EQ(s.model().ComputeEditDisplayAttrs(k, cm, "root_menu", any), any);
  EXPECT_EQ(s.model().ComputeWriteAsOneSpecifier(k, cm, "refresh_main", any), any);
}

// Each call must yield a distinct object holding no entries, so a caller filling one cannot affect
// another caller's attributes.
TEST(Frame, CompilerAttrsIsFreshAndEmpty) {
  Session s;
  auto a = s.model().GetCompilerAttrs();
  auto b = s.model().GetCompilerAttrs();
  EXPECT_NE(a, b);
  EXPECT_EQ(a->Count(), 0);
}

TEST(Frame, ExactMapIsCaseSensitiveAndWhole) {
  // The map is built at compile time over the variable name table, and static_assert proves at
  // compile time that no name occurs twice. find yields the table index: 0 for the first name and
  // size() - 1 for the last.
  constexpr kit::ExactMap<variables::kVariableNames.size()> map(variables::kVariableNames);
  static_assert(map.unique());
  EXPECT_EQ(map.find("unique_device_type_code"), 0u);
  EXPECT_EQ(map.find("__DDC__DTM_is_online"), variables::kVariableNames.size() - 1);
  EXPECT_FALSE(map.find("manu_Mode"));
  EXPECT_FALSE(map.find("manu_mod"));
  // The explicit length of 10 keeps the trailing '\0' inside the view. A match therefore has to
  // compare the whole length, not stop at a terminator.
  EXPECT_FALSE(map.find(std::string_view("manu_mode\0", 10)));
}

TEST(Kernel, IdentityAndMenuEntries) {
  Session s;
  auto& k = s.kernel();
  EXPECT_EQ(k.GetLocalVersion(), " 1.4.188.39");
  // The size check pins the leading space as part of the version string: 11 characters in all.
  EXPECT_EQ(k.GetLocalVersion().size(), 11u);
  // Ids 4 and 5 map to the same entry. Id 7 is present but holds an empty string, which is
  // distinct from an absent entry.
  EXPECT_EQ(k.StdMenuEntry(4), k.StdMenuEntry(5));
  EXPECT_EQ(k.StdMenuEntry(7), std::optional<std::string>(""));
  EXPECT_EQ(k.StdMenuEntry(12), std::optional<std::string>("__DDC__connection_menu"));
  // Ids outside the table, including the int32 extremes, yield nullopt rather than indexing out of
  // range.
  for (int id : {0, 13, -1, -2147483647 - 1, 2147483647}) EXPECT_FALSE(k.StdMenuEntry(id)) << id;
  std::int32_t app = 7;
  std::string name = "n", desc = "d";
  // The output arguments are pre-set so the test can show that GetExtMenuDescription leaves all
  // three untouched for id 1.
  k.GetExtMenuDescription(1, app, name, desc);
  EXPECT_EQ(app, 7);
  EXPECT_EQ(name, "n");
  EXPECT_EQ(desc, "d");
  EXPECT_FALSE(k.ServerPath().empty());
  EXPECT_NE(k.ServerPath().back(), '/');
}

TEST(Kernel, DirectoryOfModulePath) {
  struct Case {
    const char* path;
    const char* dir;
  } cases[] = {
      {"/usr/lib/qxr/libqxr.so", "/usr/lib/qxr"}, {"/qxr500", "/"},      {"C:\\Hosts\\DD\\DDCKRV_H07730204.dll", "C:\\Hosts\\DD"},
      {"C:\\DDCKRV_H07730204.dll", "C:\\"},          {"relative.dll", ""},
  };
  // directoryOf drops the last component on either '/' or '\\'. A file at the root keeps the root
  // ("/" or "C:\\"), and a bare name gives an empty string.
  for (const auto& c : cases) EXPECT_EQ(frame::directoryOf(c.path), c.dir) << c.path;
}

TEST(Text, DiagnosticFieldsAreRightAligned) {
  using text::formatDiagnostic;
  // The line is right-aligned to width 4 and the column to width 3. For example, 68 and 79 give "
  // 68, 79", while 668 and 132 give " 668,132".
  EXPECT_EQ(formatDiagnostic({text::kDeviceSource, 4137, 40}, text::kEvaluatesToNothing),
            "07\\\\73\\\\0203\\\\Tarnelo_QXR500:4137, 40: reference evaluates to Nothing");
  EXPECT_EQ(formatDiagnostic({text::kMethodLibrarySource, 68, 79}, text::kMustBeCollections),
            "00\\\\03\\\\0702\\\\CMN7_2:  68, 79: reference must evaluate to collections");
  EXPECT_EQ(formatDiagnostic({text::kUniversalSource, 668, 132}, text::kEvaluatesToNothing),
            "00\\\\02\\\\0501\\\\UNIV5: 668,132: reference evaluates to Nothing");
  // The message text must end in a space.
  EXPECT_EQ(text::kMustBeMenuItem.back(), ' ');
}

}  // namespace
}  // namespace qxr
