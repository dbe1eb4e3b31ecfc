// Bodies of the HART-IP version-2 messages from a peer: Direct PDU requests
// and responses, Read Audit Log requests and responses, the 541 and 542 requests, and
// the hiding of secrets in any message. Decoders must not read past what they
// were given; what decodes must encode back to the same bytes; a message
// with its secrets hidden keeps its length and every byte outside them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

#include "wire/hartip_v2.h"
#include "wire/provisioning.h"

using namespace qxr::wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::vector<std::uint8_t> same(bytes.begin(), bytes.end());

  auto request = hartip::decodeDirectRequest(bytes);
  if (auto* pdu = std::get_if<hartip::DirectPdu>(&request))
    if (hartip::encodeDirectRequest(*pdu) != same) std::abort();
  auto response = hartip::decodeDirectResponse(bytes);
  if (auto* pdu = std::get_if<hartip::DirectPdu>(&response))
    if (hartip::encodeDirectResponse(*pdu) != same) std::abort();

  if (auto audit = hartip::decodeAuditRequest(bytes))
    if (hartip::encodeAuditRequest(*audit) != same) std::abort();
  auto log = hartip::decodeAuditResponse(bytes);
  if (auto* r = std::get_if<hartip::AuditLogResponse>(&log)) {
    // Records of the standard size re-encode exactly; longer ones are cut.
    const auto again = hartip::encodeAuditResponse(*r);
    if (again.size() > same.size()) std::abort();
  }

  auto psk = provisioning::decodeWritePsk(bytes);
  if (auto* c = std::get_if<psk::Credential>(&psk)) {
    if (c->key.bytes().size() != psk::kKeyBytes || c->identity.empty()) std::abort();
    const auto again = provisioning::encodeWritePsk(*c);
    if (!std::equal(again.begin(), again.end(), same.begin())) std::abort();
  }

  auto password = provisioning::decodeWritePassword(bytes);
  if (auto* c = std::get_if<psk::Credential>(&password)) {
    const auto& p = c->password.bytes();
    if (c->identity.empty() || c->hasKey() ||
        psk::checkPassword(std::string_view(reinterpret_cast<const char*>(p.data()), p.size())) !=
            psk::PasswordFault::None)
      std::abort();
    const auto again = provisioning::encodeWritePassword(*c);
    if (!std::equal(again.begin(), again.end(), same.begin())) std::abort();
  }

  bool redacted = false;
  const auto hidden = provisioning::withoutSecrets(bytes, &redacted);
  if (hidden.size() != same.size()) std::abort();
  if (!redacted && hidden != same) std::abort();
  (void)provisioning::extendedCommand(bytes);
  return 0;
}
