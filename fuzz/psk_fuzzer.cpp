// Credentials files as a client and a device read them (a key or a password;
// slots with keys and password verifiers): any text gives credentials or a
// CredentialError, never a crash, and what a device keeps reads back the same.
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
    // A key or a password, never both or neither.
    if (c.hasKey() == c.hasPassword() || c.identity.empty()) std::abort();
    if (c.hasKey()) {
      if (c.key.bytes().size() != psk::kKeyBytes) std::abort();
      const auto tls = c.tlsKey().bytes();
      if (tls.size() != (c.form == psk::KeyForm::Raw ? 16u : 33u)) std::abort();
    } else {
      const auto& p = c.password.bytes();
      if (psk::checkPassword(std::string_view(reinterpret_cast<const char*>(p.data()), p.size())) !=
          psk::PasswordFault::None)
        std::abort();
    }
  } catch (const psk::CredentialError&) {
  }
  try {
    const auto slots = psk::parseDevice(text, "f");
    if (slots.empty()) std::abort();
    // What the state file would hold reads back the same.
    const auto again = psk::parseDevice(psk::encodeDevice(slots), "state");
    if (again.size() != slots.size()) std::abort();
    for (std::size_t i = 0; i < slots.size(); ++i)
      if (!(again[i].key == slots[i].key) || again[i].identity != slots[i].identity || again[i].slot != slots[i].slot ||
          !(again[i].verifier == slots[i].verifier) || again[i].hasPassword())
        std::abort();
  } catch (const psk::CredentialError&) {
  }
  return 0;
}
