// The lists of interfaces against the contracts they are kept beside: the
// host operations (src/host/operations.def) against the host model and
// builtins headers and the host library's IDL, and the module's requests
// (src/frame/requests.def) against the IDL's IDDDataModel. A forgotten or an
// added operation is named; a row's argument or result column that disagrees
// with the header does not compile.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/builtins.h"
#include "host/operation_args.h"

namespace qxr {
namespace {

using Op = std::pair<std::string, std::string>;  // interface (without the I of COM), operation

std::vector<Op> listedHostOperations() {
  return {
#define HOST_OP(I, OP, ARGS, ARG, RESULT) {#I, #OP},
#define NEW_OP(T) {"Factory", "New" #T},
#define METHOD_OP(I, OP, ARGS, ARG, RESULT) {#I, #OP},
#define BUILTIN_OP(OP, ARGS, ARG, RESULT) {"BuiltinServices", #OP},
#include "host/operations.def"
  };
}

// Each row's argument and result columns against the member it names: the
// parameters its pattern spells are the member's exactly, and its result
// column says `none`, `value` or an interface as the member returns nothing, a
// plain value or an object. The COM adapters are generated from these columns.
template <class T>
constexpr bool kIsPtr = false;
template <class T>
constexpr bool kIsPtr<host::Ptr<T>> = true;

template <class R>
constexpr bool resultIs(std::string_view named) {
  if constexpr (std::is_void_v<R>) return named == "none";
  else if constexpr (kIsPtr<R>) return named != "none" && named != "value";
  else return named == "value";
}

#define QXR_CHECK_ROW(I, OP, ARGS, ARG, RESULT)                                                           \
  static_assert(std::is_same_v<decltype(&host::I::OP),                                                     \
                               host::ResultOf<&host::I::OP> (host::I::*)(QXR_HOST_PARAMS(ARGS, ARG))>,     \
                #I "." #OP ": the Args or ArgInterface column");                                           \
  static_assert(resultIs<host::ResultOf<&host::I::OP>>(#RESULT), #I "." #OP ": the Result column");
#define HOST_OP QXR_CHECK_ROW
#define METHOD_OP QXR_CHECK_ROW
#define BUILTIN_OP(OP, ARGS, ARG, RESULT) QXR_CHECK_ROW(BuiltinServices, OP, ARGS, ARG, RESULT)
#include "host/operations.def"
#undef QXR_CHECK_ROW

std::vector<Op> listedRequests() {
  return {
#define INIT_REQUEST(Name, Registered) {"DDDataModel", #Name},
#define ATTRS_REQUEST(Name, Item, kind, inPass, family, find, build) {"DDDataModel", #Name},
#define VALIDITY_REQUEST(Name, Item, kind, family, find, validity) {"DDDataModel", #Name},
#define EMPTY_REQUEST(Name) {"DDDataModel", #Name},
#define EXECUTE_REQUEST(Name) {"DDDataModel", #Name},
#define COMPILER_REQUEST(Name) {"DDDataModel", #Name},
#include "frame/requests.def"
  };
}

std::vector<std::string> linesOf(const std::string& relative) {
  std::ifstream in(std::string(QXR_SOURCE_DIR) + "/" + relative);
  EXPECT_TRUE(in) << relative;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The pure virtual (or defaulted virtual) operations of each class of a C++
// header: "virtual R Name(" on the line that opens the declaration.
std::vector<Op> declaredInHeader(const std::string& relative) {
  static const std::regex klass(R"(^\s*class\s+(\w+)\b[^;]*\{)");
  static const std::regex operation(R"(^\s*virtual\s+[^~(]*?\b(\w+)\s*\()");
  std::vector<Op> out;
  std::string current;
  std::smatch m;
  for (const auto& line : linesOf(relative)) {
    if (std::regex_search(line, m, klass)) current = m[1];
    else if (std::regex_search(line, m, operation) && !current.empty()) out.emplace_back(current, m[1]);
  }
  return out;
}

// The methods of each interface of an IDL file ("HRESULT Name("), and each
// creatable class as the host's factory operation New<Class>.
std::vector<Op> declaredInIdl(const std::string& relative) {
  static const std::regex iface(R"(^\s*interface\s+I(\w+)\s*:\s*\w+\s*\{)");
  static const std::regex method(R"(^\s*HRESULT\s+(\w+)\s*\()");
  static const std::regex coclass(R"(\bcoclass\s+(\w+)\s*\{)");
  std::vector<Op> out;
  std::string current;
  std::smatch m;
  for (const auto& line : linesOf(relative)) {
    if (std::regex_search(line, m, iface)) current = m[1];
    else if (std::regex_search(line, m, method) && !current.empty()) out.emplace_back(current, m[1]);
    else if (std::regex_search(line, m, coclass)) out.emplace_back("Factory", "New" + std::string(m[1]));
  }
  return out;
}

// Names what one side has and the other lacks; counts the operations compared.
std::size_t expectSame(const std::vector<Op>& listed, const std::vector<Op>& declared, const std::string& list,
                       const std::string& contract) {
  const std::set<Op> a(listed.begin(), listed.end()), b(declared.begin(), declared.end());
  EXPECT_EQ(a.size(), listed.size()) << list << " names an operation twice";
  for (const auto& [i, op] : b)
    if (!a.count({i, op})) ADD_FAILURE() << i << "." << op << " is in " << contract << " but not in " << list;
  for (const auto& [i, op] : a)
    if (!b.count({i, op})) ADD_FAILURE() << i << "." << op << " is in " << list << " but not in " << contract;
  return a.size();
}

std::vector<Op> only(const std::vector<Op>& ops, bool module) {
  std::vector<Op> out;
  for (const auto& op : ops)
    if ((op.first == "DDDataModel" || op.first == "KernelInformation") == module) out.push_back(op);
  return out;
}

TEST(HostOperations, TheListMatchesTheHostModelAndBuiltinsHeaders) {
  auto declared = declaredInHeader("src/host/model.h");
  const auto builtins = declaredInHeader("src/host/builtins.h");
  for (const auto& op : builtins)
    if (op.first == "BuiltinServices") declared.push_back(op);
  const auto checked = expectSame(listedHostOperations(), declared, "src/host/operations.def", "the host headers");
  EXPECT_GT(checked, 200u);
}

TEST(HostOperations, TheListMatchesTheHostLibraryIdl) {
  auto declared = only(declaredInIdl("com/idl/hostcomponents.idl"), false);
  for (const auto& op : declaredInIdl("com/idl/hosttypes.idl")) declared.push_back(op);
  const auto checked = expectSame(listedHostOperations(), declared, "src/host/operations.def", "the host library's IDL");
  EXPECT_GT(checked, 200u);
}

TEST(ModuleRequests, TheListMatchesTheIdlDataModel) {
  std::vector<Op> declared;
  for (const auto& op : only(declaredInIdl("com/idl/hostcomponents.idl"), true))
    if (op.first == "DDDataModel") declared.push_back(op);
  EXPECT_EQ(expectSame(listedRequests(), declared, "src/frame/requests.def", "IDDDataModel"), 23u);
}

}  // namespace
}  // namespace qxr
