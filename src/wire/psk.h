// Credentials for HART-IP version 2: the credentials file of a client (one
// identity with a pre-shared key or a password) and of a device (numbered
// slots, slot 0 the security manager), read only when its owner alone can read
// it, and the device's state file, written whole or not at all. Nothing here
// ever puts a key or password into a message: errors name the file and the
// field, never its value.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "wire/link.h"
#include "wire/srp.h"

namespace qxr::wire::psk {

inline constexpr std::size_t kKeyBytes = 16;
inline constexpr std::size_t kMaxIdentityBytes = 128;  // a slot's client identifier field
inline constexpr int kSlots = 16;
inline constexpr int kSecurityManager = 0;
// A password: 12 to 63 Latin-1 characters.
inline constexpr std::size_t kMinPassword = 12;
inline constexpr std::size_t kMaxPassword = 63;

// How the 16 key bytes become the TLS pre-shared key: the bytes themselves,
// or their lowercase hex text followed by one NUL byte (33 bytes), as some
// devices do.
enum class KeyForm { Raw, AsciiHex };

// A malformed or unsafe credentials file. The message is fit for the user and
// never holds a key.
class CredentialError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Wipes its bytes when destroyed, so a key does not linger in freed memory.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(Bytes b) : bytes_(std::move(b)) {}
  SecretBytes(const SecretBytes& o) : bytes_(o.bytes_) {}
  SecretBytes& operator=(const SecretBytes& o);
  SecretBytes(SecretBytes&& o) noexcept : bytes_(std::move(o.bytes_)) {}
  SecretBytes& operator=(SecretBytes&& o) noexcept;
  ~SecretBytes();
  const Bytes& bytes() const { return bytes_; }
  bool operator==(const SecretBytes& o) const { return bytes_ == o.bytes_; }

 private:
  Bytes bytes_;
};

struct Credential {
  int slot = kSecurityManager;
  std::string identity;  // UTF-8 text whose characters all lie in Latin-1
  SecretBytes key;       // kKeyBytes, or none
  KeyForm form = KeyForm::Raw;
  bool readOnly = false;  // a client that may not write to the device
  // A client's password (its Latin-1 bytes, as TLS is given them), or none.
  SecretBytes password;
  // A device slot's password, as the device keeps it, or none.
  srp::Verifier verifier;

  bool hasKey() const { return !key.bytes().empty(); }
  bool hasPassword() const { return !password.bytes().empty(); }

  // The pre-shared key as TLS is given it.
  SecretBytes tlsKey() const;
};

std::string_view keyFormName(KeyForm form);

// What is wrong with a password (Latin-1 bytes), if anything: it has 12 to 63
// characters, no spaces or control characters, and at least one upper-case
// letter, one lower-case letter, one digit and one punctuation mark.
enum class PasswordFault { None, TooShort, Invalid };
PasswordFault checkPassword(std::string_view latin1);

// Texts of a client's file: {"identity", "key", "keyForm"} or {"identity",
// "password"}; and of a device's: the first form (slot 0), or {"slots":
// [{"slot", "identity", "key", "keyForm", "readOnly", "srpSalt",
// "srpVerifier"}, ...]}, each slot with a key, a password's verifier (as
// provisioning leaves them) or both. `where` names the file in messages.
Credential parseClient(std::string_view text, const std::string& where);
std::vector<Credential> parseDevice(std::string_view text, const std::string& where);
std::string encodeDevice(const std::vector<Credential>& slots);

// The contents of a regular file that its owner (this user) alone may read
// or write; anything else is refused with a CredentialError.
std::string readPrivateFile(const std::string& path);
Credential loadClient(const std::string& path);
std::vector<Credential> loadDevice(const std::string& path);

// Replaces `path` with `content` whole or not at all: a temporary file in the
// same folder, readable by its owner only, flushed to disk, then renamed over
// `path`, then the folder flushed. CredentialError when that fails (the old
// file is then left as it was).
void writePrivateFileAtomically(const std::string& path, std::string_view content);

// An identity as the client identifier field carries it (Latin-1 bytes), and
// back; nullopt-like empty string plus false when a character is not Latin-1.
bool toLatin1(std::string_view utf8, std::string& latin1);
std::string fromLatin1(std::string_view latin1);

}  // namespace qxr::wire::psk
