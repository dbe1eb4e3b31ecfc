// libFuzzer target over the configuration file reader: any bytes are either
// a configuration or one FileError. A configuration it reads renders to a
// file that reads back the same (the selectors' other choices included), and
// its values go through the check against the description, each choice in
// its own configuration (which must refuse or accept, never fail otherwise).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "configuration/check.h"
#include "configuration/file.h"
#include "memory_host/session.h"
#include "online/writer.h"

namespace {

using namespace qxr;

host::memory::Session& fileHost() {
  static host::memory::Session* s = [] {
    auto* session = new host::memory::Session;
    session->init();
    session->computeArraysAndCollections();
    return session;
  }();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  configuration::Configuration c;
  try {
    c = configuration::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const configuration::FileError&) {
    return 0;
  }
  const auto again = configuration::parse(configuration::render(c));
  if (!(again.identity == c.identity) || again.taken != c.taken || again.values.size() != c.values.size()) std::abort();
  for (std::size_t i = 0; i < c.values.size(); ++i)
    if (again.values[i].first != c.values[i].first ||
        !online::sameValue(again.values[i].second, c.values[i].second))
      std::abort();
  if (again.selections.size() != c.selections.size()) std::abort();
  for (std::size_t i = 0; i < c.selections.size(); ++i) {
    const auto& x = c.selections[i];
    const auto& y = again.selections[i];
    if (x.selector != y.selector || x.choices.size() != y.choices.size()) std::abort();
    for (std::size_t k = 0; k < x.choices.size(); ++k) {
      if (x.choices[k].value != y.choices[k].value || x.choices[k].values.size() != y.choices[k].values.size())
        std::abort();
      for (std::size_t j = 0; j < x.choices[k].values.size(); ++j)
        if (x.choices[k].values[j].first != y.choices[k].values[j].first ||
            !online::sameValue(x.choices[k].values[j].second, y.choices[k].values[j].second))
          std::abort();
    }
  }
  // The check sets the values into the host: start from a clean one each
  // time only when it was used (a fresh host costs too much per input).
  auto& host = fileHost();
  configuration::checkValues(host, c);
  for (const auto& [name, v] : c.values) host.host().setValue(name, host::Value());
  for (const auto& sel : c.selections)
    if (const auto* s = configuration::findSelector(sel.selector))
      for (const auto& name : s->group) host.host().setValue(name, host::Value());
  return 0;
}
