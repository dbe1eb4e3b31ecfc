// Passwords of HART-IP version 2 (TLS with SRP, 2048-bit group): what a
// device keeps of a password is the verifier of identity and password under a
// random salt, never the password itself.
#pragma once

#include <string>
#include <string_view>

#include "wire/link.h"

namespace qxr::wire::srp {

// The group every password session uses, by its name in the TLS library.
inline constexpr const char* kGroup = "2048";
inline constexpr int kGroupBits = 2048;

struct Verifier {
  Bytes salt;      // big-endian, as the group's numbers
  Bytes verifier;  // g^x mod N
  bool empty() const { return verifier.empty(); }
  bool operator==(const Verifier&) const = default;
};

// The verifier of `identity` (as TLS carries it) and `password` (its bytes,
// as TLS is given them), under a fresh random salt. Empty when the TLS
// library cannot make one.
Verifier makeVerifier(const std::string& identity, std::string_view password);

}  // namespace qxr::wire::srp
