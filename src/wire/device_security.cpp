#include "wire/device_security.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "wire/provisioning.h"
#include "wire/srp.h"

namespace qxr::wire::hartip {

namespace rc = provisioning::rc;

DeviceSecurity::DeviceSecurity(std::vector<psk::Credential> slots, std::string stateFile,
                               std::function<void(const std::string&)> log)
    : slots_(std::move(slots)), stateFile_(std::move(stateFile)), log_(std::move(log)) {
  std::error_code ec;
  if (!stateFile_.empty() && std::filesystem::exists(std::filesystem::symlink_status(stateFile_, ec)))
    slots_ = psk::loadDevice(stateFile_);
  bool manager = false;
  for (const auto& c : slots_) manager |= c.slot == psk::kSecurityManager;
  if (!manager) throw psk::CredentialError("no credentials for slot 0, the security manager");
  if (RAND_bytes(cookieSecret_.data(), static_cast<int>(cookieSecret_.size())) != 1)
    throw psk::CredentialError("no random bytes for the DTLS cookie secret");
}

std::string DeviceSecurity::defaultStateFile(const std::string& credentialsFile) {
  std::filesystem::path p(credentialsFile);
  return (p.parent_path() / (p.stem().string() + ".state.json")).string();
}

std::unique_ptr<tls::Channel> DeviceSecurity::channel(Transport transport, const std::string& peer) const {
  tls::KeyLookup lookup = [this](const std::string& identity) -> std::optional<tls::Granted> {
    std::lock_guard lock(mutex_);
    for (const auto& c : slots_)
      if (c.identity == identity) return tls::Granted{c.hasKey() ? c.tlsKey() : psk::SecretBytes(), c.slot, c.verifier};
    return std::nullopt;
  };
  return tls::Channel::server(transport == Transport::Tcp ? tls::Kind::Stream : tls::Kind::Datagram, lookup, peer,
                              cookieSecret_);
}

bool DeviceSecurity::readOnly(int slot) const {
  std::lock_guard lock(mutex_);
  for (const auto& c : slots_)
    if (c.slot == slot) return c.readOnly;
  return true;
}

DeviceSecurity::Answer DeviceSecurity::provision(std::uint16_t command, std::span<const std::uint8_t> data,
                                                 std::optional<int> slot) {
  const bool writesCredentials =
      command == provisioning::kWritePakePassword || command == provisioning::kWritePreSharedKey;
  if (writesCredentials) {
    // Only the security manager, in a secured session, changes credentials;
    // anyone else trying loses the session.
    if (!slot || *slot != psk::kSecurityManager || readOnly(*slot)) return {0, {}, true};
  }
  if (!writesCredentials) {
    // The ports and the syslog settings are not this device's to change
    // (538, reading the ports, is the server's).
    return {rc::NotImplemented, {}, false};
  }
  const bool password = command == provisioning::kWritePakePassword;
  auto decoded = password ? provisioning::decodeWritePassword(data) : provisioning::decodeWritePsk(data);
  if (auto* code = std::get_if<std::uint8_t>(&decoded)) return {*code, {}, false};
  psk::Credential fresh = std::move(std::get<psk::Credential>(decoded));
  if (password) {
    // The device keeps the verifier, never the password.
    const Bytes& text = fresh.password.bytes();
    fresh.verifier = srp::makeVerifier(fresh.identity, std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    fresh.password = psk::SecretBytes();
    if (fresh.verifier.empty()) {
      if (log_) log_("refused a password change: the TLS library made no verifier");
      return {rc::DeviceSpecificError, {}, false};
    }
  }
  std::lock_guard lock(mutex_);
  psk::KeyForm form = psk::KeyForm::Raw;
  for (const auto& c : slots_) {
    if (c.slot != fresh.slot && c.identity == fresh.identity) return {rc::DuplicateClientId, {}, false};
    if (c.slot == psk::kSecurityManager) form = c.form;
  }
  // A slot keeps the key form it had; a new slot takes the security
  // manager's. A slot whose identity stays keeps its other secret (the key
  // beside a new password, the password beside a new key); a new identity
  // starts with the one secret written.
  for (const auto& c : slots_) {
    if (c.slot != fresh.slot) continue;
    form = c.form;
    if (c.identity == fresh.identity) {
      if (password) fresh.key = c.key;
      else fresh.verifier = c.verifier;
    }
  }
  fresh.form = form;
  std::vector<psk::Credential> next;
  for (const auto& c : slots_)
    if (c.slot != fresh.slot) next.push_back(c);
  const int written = fresh.slot;
  next.push_back(std::move(fresh));
  std::sort(next.begin(), next.end(), [](const auto& a, const auto& b) { return a.slot < b.slot; });
  const char* what = password ? "password" : "pre-shared key";
  if (!stateFile_.empty()) {
    std::string text = psk::encodeDevice(next);
    try {
      psk::writePrivateFileAtomically(stateFile_, text);
    } catch (const psk::CredentialError& e) {
      OPENSSL_cleanse(text.data(), text.size());
      if (log_) log_(std::string("refused a ") + (password ? "password" : "key") + " change: " + e.what());
      return {rc::DeviceSpecificError, {}, false};
    }
    OPENSSL_cleanse(text.data(), text.size());
  }
  slots_ = std::move(next);
  audit_.securityChanged();
  if (log_) log_(std::string("the security manager wrote the ") + what + " of slot " + std::to_string(written));
  Bytes echo(data.begin(), data.end());
  // The answer to 541 echoes the request without its password: the device
  // does not send a password back.
  if (password)
    std::fill_n(echo.begin() + 2, provisioning::kPasswordField, std::uint8_t{0});
  return {rc::Success, std::move(echo), false};
}

}  // namespace qxr::wire::hartip
