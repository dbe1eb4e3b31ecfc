#include "wire/srp.h"

// The SRP interface is deprecated in OpenSSL 3 but still the one it has for
// TLS with passwords; it is used here and in the channel only.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/srp.h>

#include <string>

namespace qxr::wire::srp {
namespace {

Bytes bytesOf(const BIGNUM* n) {
  Bytes out(static_cast<std::size_t>(BN_num_bytes(n)));
  BN_bn2bin(n, out.data());
  return out;
}

}  // namespace

Verifier makeVerifier(const std::string& identity, std::string_view password) {
  const SRP_gN* group = SRP_get_default_gN(kGroup);
  if (!group) return {};
  std::string text(password);  // the library wants a C string
  BIGNUM* salt = nullptr;
  BIGNUM* verifier = nullptr;
  const int ok = SRP_create_verifier_BN(identity.c_str(), text.c_str(), &salt, &verifier, group->N, group->g);
  OPENSSL_cleanse(text.data(), text.size());
  Verifier out;
  if (ok == 1 && salt && verifier) out = {bytesOf(salt), bytesOf(verifier)};
  BN_free(salt);
  BN_clear_free(verifier);
  return out;
}

}  // namespace qxr::wire::srp
