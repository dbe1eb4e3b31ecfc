/*
 * Implements the secured channel on OpenSSL with a pair of memory BIOs in place of a socket.
 * client() or server() fills an Impl, and setUp() builds the SSL_CTX and SSL: TLS 1.2 or DTLS 1.2,
 * pre-shared-key or SRP callbacks, and DTLS cookie callbacks. setUp() also stores the Impl pointer
 * in the SSL's ex-data so the static callbacks can find their channel. The caller pushes received
 * bytes in with feed(), calls drive() to move the handshake on and collect plaintext, and after
 * drive(), send() or close() pulls the records to transmit with takeOutput(). The first failure is
 * recorded from the last alert or the OpenSSL error queue, and the channel then stays Failed.
 */
#include "wire/tls.h"

// TLS with a password goes through the SRP interface, deprecated in OpenSSL 3
// and still its only one.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/srp.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstring>

namespace qxr::wire::tls {

using Clock = std::chrono::steady_clock;

namespace {

// A datagram of the handshake or of one message stays well under any path's
// MTU; the largest HART-IP message is 1 KiB.
constexpr long kDatagramMtu = 1400;

// Allocated once per process, since a function-local static is initialised once, and shared by
// every channel; each SSL stores its own Impl pointer under this index so the callbacks can
// recover it.
int appDataIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

}  // namespace

// Holds all the OpenSSL state of one channel plus whatever the static callbacks need. Client and
// server fields sit side by side; only those of the channel's own side are filled.
struct Channel::Impl {
  Channel* owner = nullptr;
  Kind kind = Kind::Stream;
  bool isServer = false;
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  // SSL_set_bio hands both BIOs to ssl, so SSL_free releases them; these raw pointers stay valid
  // exactly as long as ssl does.
  BIO* rbio = nullptr;  // owned by ssl
  BIO* wbio = nullptr;  // owned by ssl
  // Client
  std::string identity;
  // The client's pre-shared key; it stays empty when the credential carries a password instead.
  psk::SecretBytes key;
  std::string password;  // a C string for the library; wiped with the channel
  // Server
  KeyLookup lookup;
  // The text the DTLS cookie HMAC covers, so a cookie is only good for the same client address.
  std::string peer;
  Bytes cookieSecret;
  // Set only by a server callback that accepted the identity; drive() copies it to the channel's
  // slot_ once the handshake completes.
  std::optional<int> grantedSlot;
  // Assigned before the lookup runs, so it holds the presented identity even when the lookup
  // refuses it.
  std::string presentedIdentity;
  // Alerts, for the failure message.
  std::string alertReceived;
  std::string alertSent;

  // ssl is freed before ctx, and freeing ssl also releases the two BIOs. The cookie secret and the
  // password are wiped in place before their storage goes away.
  ~Impl() {
    if (ssl) SSL_free(ssl);
    if (ctx) SSL_CTX_free(ctx);
    OPENSSL_cleanse(cookieSecret.data(), cookieSecret.size());
    OPENSSL_cleanse(password.data(), password.size());
  }

  // Returns the Impl that setUp() attached, or null for an SSL that has none.
  static Impl* of(SSL* s) { return static_cast<Impl*>(SSL_get_ex_data(s, appDataIndex())); }

  // Client PSK callback. The server's hint is ignored. It copies the identity together with its
  // terminating NUL and then the key; returning 0 refuses, which stops the handshake. For example,
  // a 16-character identity needs maxIdentity of at least 17.
  static unsigned int clientPsk(SSL* s, const char*, char* identity, unsigned int maxIdentity, unsigned char* psk,
                                unsigned int maxPsk) {
    Impl* self = of(s);
    if (!self || self->identity.size() + 1 > maxIdentity || self->key.bytes().size() > maxPsk) return 0;
    std::memcpy(identity, self->identity.c_str(), self->identity.size() + 1);
    std::memcpy(psk, self->key.bytes().data(), self->key.bytes().size());
    return static_cast<unsigned int>(self->key.bytes().size());
  }

  // Server PSK callback. It refuses (returns 0) when there is no lookup, the identity is unknown,
  // the key is empty, or the key is larger than the library's buffer. The slot is recorded only
  // once the key has been copied out.
  static unsigned int serverPsk(SSL* s, const char* identity, unsigned char* psk, unsigned int maxPsk) {
    Impl* self = of(s);
    if (!self || !identity || !self->lookup) return 0;
    self->presentedIdentity = identity;
    auto granted = self->lookup(self->presentedIdentity);
    if (!granted || granted->tlsKey.bytes().size() > maxPsk || granted->tlsKey.bytes().empty()) return 0;
    std::memcpy(psk, granted->tlsKey.bytes().data(), granted->tlsKey.bytes().size());
    self->grantedSlot = granted->slot;
    return static_cast<unsigned int>(granted->tlsKey.bytes().size());
  }

  // Hands the library a fresh heap copy made with OPENSSL_strdup on each call, so the library owns
  // and frees it; returns null when this channel has no password.
  static char* clientPassword(SSL* s, void*) {
    Impl* self = of(s);
    return self && !self->password.empty() ? OPENSSL_strdup(self->password.c_str()) : nullptr;
  }

  // A client that asks for the password suite names its identity; the
  // device answers with the verifier of that identity's slot.
  static int serverSrp(SSL* s, int* alert, void*) {
    // The alert is preset to "unknown PSK identity", so every refusal before the parameters are
    // built reports that. Only a failure to build or install the SRP numbers switches it to an
    // internal error.
    Impl* self = of(s);
    const char* user = SSL_get_srp_username(s);
    *alert = SSL_AD_UNKNOWN_PSK_IDENTITY;
    if (!self || !user || !self->lookup) return SSL3_AL_FATAL;
    self->presentedIdentity = user;
    const auto granted = self->lookup(self->presentedIdentity);
    if (!granted || granted->verifier.empty()) return SSL3_AL_FATAL;
    // The same default 2048-bit group that makeVerifier() uses, so a stored verifier matches the N
    // and g given to the library here.
    const SRP_gN* group = SRP_get_default_gN(srp::kGroup);
    // BN_bin2bn reads big-endian bytes, the inverse of bytesOf() in srp.cpp that produced the
    // stored salt and verifier.
    BIGNUM* salt = BN_bin2bn(granted->verifier.salt.data(), static_cast<int>(granted->verifier.salt.size()), nullptr);
    BIGNUM* verifier =
        BN_bin2bn(granted->verifier.verifier.data(), static_cast<int>(granted->verifier.verifier.size()), nullptr);
    // The library keeps copies of the numbers.
    const bool ok = group && salt && verifier && SSL_set_srp_server_param(s, group->N, group->g, salt, verifier, nullptr) == 1;
    // The verifier is wiped as it is released; the salt is only freed.
    BN_free(salt);
    BN_clear_free(verifier);
    if (!ok) {
      *alert = SSL_AD_INTERNAL_ERROR;
      return SSL3_AL_FATAL;
    }
    self->grantedSlot = granted->slot;
    // Returning SSL_ERROR_NONE (0) lets the handshake go on; the slot is recorded only on this
    // path.
    return SSL_ERROR_NONE;
  }

  // A DTLS cookie is an HMAC of the client's address under the device's
  // secret: only a client that receives at that address can return it.
  bool cookieFor(unsigned char* out, unsigned int* len) const {
    // HMAC-SHA256 writes 32 bytes, so `out` must hold EVP_MAX_MD_SIZE bytes. It returns false when
    // HMAC fails, and that refuses the cookie.
    unsigned int n = 0;
    if (!HMAC(EVP_sha256(), cookieSecret.data(), static_cast<int>(cookieSecret.size()),
              reinterpret_cast<const unsigned char*>(peer.data()), peer.size(), out, &n))
      return false;
    *len = n;
    return true;
  }
  // Returns 1 to the library with the cookie written, or 0 to fail cookie generation.
  static int generateCookie(SSL* s, unsigned char* cookie, unsigned int* len) {
    Impl* self = of(s);
    return self && self->cookieFor(cookie, len) ? 1 : 0;
  }
  // Recomputes the cookie for the stored peer address; a length mismatch rejects before any
  // comparison, and CRYPTO_memcmp compares in constant time.
  static int verifyCookie(SSL* s, const unsigned char* cookie, unsigned int len) {
    Impl* self = of(s);
    unsigned char expected[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!self || !self->cookieFor(expected, &n) || n != len) return 0;
    return CRYPTO_memcmp(expected, cookie, n) == 0 ? 1 : 0;
  }

  // Only alert events are handled. `ret` carries the alert level in its high byte and the
  // description in its low byte. Received alerts are always kept, but sent alerts only when fatal,
  // so a warning-level alert this side sends (such as close_notify) is not reported as a failure.
  static void info(const SSL* s, int where, int ret) {
    if (!(where & SSL_CB_ALERT)) return;
    Impl* self = of(const_cast<SSL*>(s));
    if (!self) return;
    const std::string text = SSL_alert_desc_string_long(ret);
    if (where & SSL_CB_READ) self->alertReceived = text;
    else if ((ret >> 8) == SSL3_AL_FATAL) self->alertSent = text;
  }

  // Returns false with `why` set. Anything created before the failure point is left in ctx or ssl
  // for the destructor to free.
  bool setUp(std::string& why) {
    const bool stream = kind == Kind::Stream;
    const SSL_METHOD* method = stream ? (isServer ? TLS_server_method() : TLS_client_method())
                                      : (isServer ? DTLS_server_method() : DTLS_client_method());
    ctx = SSL_CTX_new(method);
    if (!ctx) {
      why = "cannot create a TLS context";
      return false;
    }
    // Minimum and maximum are pinned to the same version, so the peer cannot negotiate anything
    // older or newer.
    const int version = stream ? TLS1_2_VERSION : DTLS1_2_VERSION;
    // Version 1.2 exactly, pre-shared-key suites only, no tickets or
    // renegotiation: what the protocol asks, and nothing to downgrade to.
    SSL_CTX_set_min_proto_version(ctx, version);
    SSL_CTX_set_max_proto_version(ctx, version);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
    // A client with a password asks for the password suite only; the device
    // offers it over TLS beside the key suites.
    const bool withPassword = !isServer && !password.empty();
    // There are three suite lists. A client with a password offers only the SRP suite. A TLS
    // server offers the PSK suites followed by the SRP suite. A DTLS server or a PSK client offers
    // the PSK suites only, so DTLS never carries SRP, matching client() refusing a password over
    // DTLS.
    const std::string suites = withPassword            ? std::string(kPasswordSuite)
                               : isServer && stream ? std::string(kCipherSuites) + ":" + kPasswordSuite
                                                    : std::string(kCipherSuites);
    // Fails when the library offers none of the named suites.
    if (SSL_CTX_set_cipher_list(ctx, suites.c_str()) != 1) {
      why = withPassword ? "the TLS library offers no password cipher suite"
                         : "the TLS library offers none of the pre-shared-key cipher suites";
      return false;
    }
    if (withPassword) {
      // The password goes to the library when it asks, as a copy it wipes
      // after use; a group under 2048 bits from the device is refused.
      if (SSL_CTX_set_srp_username(ctx, identity.data()) != 1 ||
          SSL_CTX_set_srp_client_pwd_callback(ctx, &Impl::clientPassword) != 1 ||
          SSL_CTX_set_srp_strength(ctx, srp::kGroupBits) != 1) {
        why = "cannot set up TLS with a password";
        return false;
      }
    } else if (isServer) {
      // The PSK callback serves both kinds. The SRP username callback is installed only over TLS,
      // where the SRP suite is offered.
      SSL_CTX_set_psk_server_callback(ctx, &Impl::serverPsk);
      if (stream) SSL_CTX_set_srp_username_callback(ctx, &Impl::serverSrp);
      if (!stream) {
        SSL_CTX_set_cookie_generate_cb(ctx, &Impl::generateCookie);
        SSL_CTX_set_cookie_verify_cb(ctx, &Impl::verifyCookie);
      }
    } else {
      SSL_CTX_set_psk_client_callback(ctx, &Impl::clientPsk);
    }
    // Created after every context setting is in place, since the SSL takes its settings from the
    // context when it is made.
    ssl = SSL_new(ctx);
    if (!ssl) {
      why = "cannot create a TLS session";
      return false;
    }
    // Must happen before the first handshake step, because every callback reaches this Impl
    // through it.
    SSL_set_ex_data(ssl, appDataIndex(), this);
    SSL_set_info_callback(ssl, &Impl::info);
    rbio = BIO_new(BIO_s_mem());
    wbio = BIO_new(BIO_s_mem());
    // With -1 as the EOF return, an empty memory BIO reads as "retry" rather than end of stream,
    // so handshake or read calls made before bytes arrive report WANT_READ instead of a closed
    // connection.
    BIO_set_mem_eof_return(rbio, -1);
    BIO_set_mem_eof_return(wbio, -1);
    SSL_set_bio(ssl, rbio, wbio);
    if (!stream) {
      // There is no socket to query, so the MTU is fixed at kDatagramMtu.
      SSL_set_options(ssl, SSL_OP_NO_QUERY_MTU);
      DTLS_set_link_mtu(ssl, kDatagramMtu);
      // The DTLS server requires the cookie exchange, so a ClientHello without a valid cookie is
      // answered with a cookie request before any key lookup happens.
      if (isServer) SSL_set_options(ssl, SSL_OP_COOKIE_EXCHANGE);
    }
    // Fixes the role so the first SSL_do_handshake acts as server or client.
    if (isServer) SSL_set_accept_state(ssl);
    else SSL_set_connect_state(ssl);
    return true;
  }
};

// `impl` must be non-null; the owner back-pointer is set here because the Channel's address exists
// only now.
Channel::Channel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->owner = this; }

// Defaulted here, where Impl is a complete type, so unique_ptr can delete it.
Channel::~Channel() = default;

// Always returns a channel. When setup fails, the channel is already Failed with the reason, so
// callers check state() before using it.
std::unique_ptr<Channel> Channel::client(Kind kind, const psk::Credential& credential) {
  auto impl = std::make_unique<Impl>();
  impl->kind = kind;
  impl->identity = credential.identity;
  std::string why;
  bool ok = true;
  if (credential.hasPassword()) {
    const Bytes& bytes = credential.password.bytes();
    impl->password.assign(bytes.begin(), bytes.end());
    // A password is refused for DTLS. Because `ok` is already false, setUp() is skipped on the
    // next line and ssl stays null.
    if (kind != Kind::Stream) {
      ok = false;
      why = "a password works over TLS only (hart-ips://), not over DTLS";
    }
  } else {
    impl->key = credential.tlsKey();
  }
  // Short-circuit: setUp() runs only while `ok` is still true.
  ok = ok && impl->setUp(why);
  std::unique_ptr<Channel> c(new Channel(std::move(impl)));
  // fail() is a member, so the channel is built first and then marked Failed.
  if (!ok) c->fail(why);
  return c;
}

// Copies the cookie secret and the peer text into the Impl; the caller's buffers need not outlive
// the call.
std::unique_ptr<Channel> Channel::server(Kind kind, KeyLookup lookup, const std::string& peer,
                                         std::span<const std::uint8_t> cookieSecret) {
  auto impl = std::make_unique<Impl>();
  impl->kind = kind;
  impl->isServer = true;
  impl->lookup = std::move(lookup);
  impl->peer = peer;
  impl->cookieSecret.assign(cookieSecret.begin(), cookieSecret.end());
  std::string why;
  const bool ok = impl->setUp(why);
  std::unique_ptr<Channel> c(new Channel(std::move(impl)));
  if (!ok) c->fail(why);
  return c;
}

// The first reason wins and later calls do nothing. Failed is terminal: feed() ignores input,
// drive() does no work and send() refuses.
void Channel::fail(const std::string& why) {
  if (state_ == State::Failed) return;
  state_ = State::Failed;
  failure_ = why;
}

// Interprets the return of the SSL call just made. WANT_READ or WANT_WRITE means more bytes are
// needed, not an error. ZERO_RETURN means the peer's close_notify, which closes the channel.
// Otherwise the reason is chosen in this order: received alert, sent fatal alert, last queued
// library error, generic text. For example, an alert received during the handshake yields
// "handshake failed: the peer sent the alert '…'" and marks the credentials refused.
void Channel::collectErrors(int ret) {
  const int error = SSL_get_error(impl_->ssl, ret);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return;
  if (error == SSL_ERROR_ZERO_RETURN) {
    state_ = State::Closed;
    return;
  }
  const bool handshaking = state_ == State::Handshaking;
  std::string why;
  if (!impl_->alertReceived.empty()) {
    why = "the peer sent the alert '" + impl_->alertReceived + "'";
    refusedCredentials_ = handshaking;
  } else if (!impl_->alertSent.empty()) {
    why = "sent the alert '" + impl_->alertSent + "'";
  } else if (const unsigned long e = ERR_peek_last_error(); e != 0) {
    const char* reason = ERR_reason_error_string(e);
    why = reason ? reason : "TLS error";
  } else {
    why = "TLS error";
  }
  // Clears the queue so these entries cannot colour a later failure.
  ERR_clear_error();
  fail((handshaking ? "handshake failed: " : "secured channel failed: ") + why);
}

// Nothing is buffered once the channel has failed. The bytes go into the read BIO and are consumed
// on the next drive().
void Channel::feed(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || state_ == State::Failed) return;
  BIO_write(impl_->rbio, bytes.data(), static_cast<int>(bytes.size()));
}

// The error queue is cleared first so collectErrors() sees only this call's errors. In the same
// call that the handshake completes, the read loop also runs, so application data arriving with
// the final flight is returned at once. Handshake records produced here wait in the write BIO for
// takeOutput().
std::vector<Bytes> Channel::drive() {
  std::vector<Bytes> out;
  ERR_clear_error();
  if (state_ == State::Handshaking) {
    const int r = SSL_do_handshake(impl_->ssl);
    if (r == 1) {
      state_ = State::Open;
      slot_ = impl_->grantedSlot;
      identity_ = impl_->presentedIdentity;
    } else {
      collectErrors(r);
    }
  }
  // Reads 4096 bytes at a time until SSL_read stops returning data. The usual end is WANT_READ,
  // which leaves the state Open; a close or an error ends the loop through collectErrors().
  while (state_ == State::Open) {
    std::uint8_t buf[4096];
    const int n = SSL_read(impl_->ssl, buf, sizeof buf);
    if (n > 0) {
      out.emplace_back(buf, buf + n);
      continue;
    }
    collectErrors(n);
    break;
  }
  return out;
}

// Accepted only while Open. A short write or an error returns false; a WANT_* result returns false
// without changing the state. The records land in the write BIO.
bool Channel::send(std::span<const std::uint8_t> plaintext) {
  if (state_ != State::Open) return false;
  ERR_clear_error();
  const int n = SSL_write(impl_->ssl, plaintext.data(), static_cast<int>(plaintext.size()));
  if (n == static_cast<int>(plaintext.size())) return true;
  collectErrors(n);
  return false;
}

// Reads everything pending in the write BIO with one read; the result holds at most one piece, and
// is empty when nothing is pending.
std::vector<Bytes> Channel::takeOutput() {
  std::vector<Bytes> out;
  const std::size_t pending = BIO_ctrl_pending(impl_->wbio);
  if (pending == 0) return out;
  Bytes bytes(pending);
  const int n = BIO_read(impl_->wbio, bytes.data(), static_cast<int>(pending));
  // A non-positive BIO_read leaves nothing to return.
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  if (!bytes.empty()) out.push_back(std::move(bytes));
  return out;
}

// Acts only on an open channel. The close_notify goes into the write BIO for takeOutput(). The
// queue is cleared before and after, and the state becomes Closed whatever SSL_shutdown returns.
void Channel::close() {
  if (state_ != State::Open) return;
  ERR_clear_error();
  SSL_shutdown(impl_->ssl);
  ERR_clear_error();
  state_ = State::Closed;
}

std::string Channel::cipher() const {
  // A null name becomes an empty string.
  const char* name = SSL_get_cipher_name(impl_->ssl);
  return name ? name : "";
}

// Only a DTLS handshake has a retransmission timer. DTLSv1_get_timeout returns 1 with the time
// left, which is turned into an absolute steady-clock point; for example, 0 s and 250000 µs left
// gives now plus 250 ms.
std::optional<Clock::time_point> Channel::timerDeadline() const {
  if (impl_->kind != Kind::Datagram || state_ != State::Handshaking) return std::nullopt;
  timeval left{};
  if (DTLSv1_get_timeout(impl_->ssl, &left) != 1) return std::nullopt;
  return Clock::now() + std::chrono::seconds(left.tv_sec) + std::chrono::microseconds(left.tv_usec);
}

// Lets the library retransmit its last flight into the write BIO; a negative return fails the
// channel through collectErrors().
void Channel::onTimer() {
  if (impl_->kind != Kind::Datagram || state_ != State::Handshaking) return;
  ERR_clear_error();
  if (DTLSv1_handle_timeout(impl_->ssl) < 0) collectErrors(-1);
}

}  // namespace qxr::wire::tls
