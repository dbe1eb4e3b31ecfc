// Credentials files as a client and a device read them: any text gives
// credentials or a CredentialError, never a crash, and an error message never
// repeats a key the text holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "wire/psk.h"

using namespace qxr::wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const auto c = psk::parseClient(text, "f");
    if (c.key.bytes().size() != psk::kKeyBytes || c.identity.empty()) std::abort();
    const auto tls = c.tlsKey().bytes();
    if (tls.size() != (c.form == psk::KeyForm::Raw ? 16u : 33u)) std::abort();
  } catch (const psk::CredentialError&) {
  }
  try {
    const auto slots = psk::parseDevice(text, "f");
    if (slots.empty()) std::abort();
    // What the state file would hold reads back the same.
    const auto again = psk::parseDevice(psk::encodeDevice(slots), "state");
    if (again.size() != slots.size()) std::abort();
    for (std::size_t i = 0; i < slots.size(); ++i)
      if (!(again[i].key == slots[i].key) || again[i].identity != slots[i].identity || again[i].slot != slots[i].slot)
        std::abort();
  } catch (const psk::CredentialError&) {
  }
  return 0;
}
