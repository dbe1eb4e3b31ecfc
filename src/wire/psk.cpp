/*
 * Reads, checks and writes the JSON credential files of a client and of a device, and holds their
 * secrets in SecretBytes, which wipes its bytes on reassignment and destruction. Loading runs
 * readPrivateFile, which refuses files that are not the user's own or that others may access, then
 * parseJson and parseEntry. parseEntry passes each field to parseKey, parseIdentity, parsePassword
 * or parseHexNumber. Every refusal is a CredentialError prefixed by the file's name, and the
 * messages built here quote no key or password. encodeDevice and writePrivateFileAtomically form
 * the reverse path, and toLatin1 and fromLatin1 convert between the files' UTF-8 and Latin-1
 * bytes.
 */
#include "wire/psk.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

namespace qxr::wire::psk {
namespace {

using nlohmann::json;

// Larger credential files are refused before anything is read.
constexpr std::size_t kMaxFileBytes = 64 * 1024;
constexpr std::string_view kHex = "0123456789abcdef";

// `where` is the file path when loading, or the label the caller of parseClient or parseDevice
// gave.
[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw CredentialError(where + ": " + what);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The key's text is never repeated: only what is wrong with it.
SecretBytes parseKey(const json& v, const std::string& where, const std::string& field) {
  if (!v.is_string()) fail(where, field + " must be a string of " + std::to_string(2 * kKeyBytes) + " hex digits");
  const std::string& text = v.get_ref<const std::string&>();
  // Example: a 16-byte key needs exactly 32 digits. 31 or 33 characters are refused with their
  // count, never their text.
  if (text.size() != 2 * kKeyBytes)
    fail(where, field + " must be exactly " + std::to_string(2 * kKeyBytes) + " hex digits (a 128-bit key), found " +
                    std::to_string(text.size()) + " characters");
  Bytes key;
  key.reserve(kKeyBytes);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
    if (hi < 0 || lo < 0) {
      // The bytes decoded so far are wiped before the throw. The position is 1-based, so in
      // "0g..." the bad digit is reported at position 2.
      OPENSSL_cleanse(key.data(), key.size());
      fail(where, field + " holds a character that is not a hex digit (at position " +
                      std::to_string(hi < 0 ? i + 1 : i + 2) + ")");
    }
    key.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return SecretBytes(std::move(key));
}

// A null value stands for an absent field. The length limit counts Latin-1 bytes, so "é" counts
// once though it is two UTF-8 bytes, yet the UTF-8 text is what gets stored. Spaces are accepted
// here, unlike in passwords.
std::string parseIdentity(const json& v, const std::string& where, const std::string& field) {
  if (v.is_null()) fail(where, field + " is missing");
  if (!v.is_string()) fail(where, field + " must be a string");
  const std::string& text = v.get_ref<const std::string&>();
  std::string latin1;
  if (text.empty()) fail(where, field + " is empty");
  if (!toLatin1(text, latin1)) fail(where, field + " holds a character outside Latin-1");
  if (latin1.size() > kMaxIdentityBytes)
    fail(where, field + " is longer than " + std::to_string(kMaxIdentityBytes) + " characters");
  for (unsigned char c : latin1)
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) fail(where, field + " holds a control character");
  return text;
}

// An absent keyForm means Raw. `field` serves only the error message.
KeyForm parseForm(const json& object, const std::string& where, const std::string& field) {
  const auto it = object.find("keyForm");
  if (it == object.end()) return KeyForm::Raw;
  if (it->is_string() && *it == "raw") return KeyForm::Raw;
  if (it->is_string() && *it == "ascii-hex") return KeyForm::AsciiHex;
  fail(where, field + " must be \"raw\" or \"ascii-hex\"");
}

void onlyKnownFields(const json& object, std::initializer_list<std::string_view> known, const std::string& where,
                     const std::string& prefix) {
  for (const auto& [name, value] : object.items()) {
    bool ok = false;
    for (auto k : known) ok |= name == k;
    if (!ok) fail(where, "unknown field " + prefix + "\"" + name + "\"");
  }
}

// A password's bytes as TLS is given them (Latin-1); its text is never
// repeated, only what is wrong with it.
SecretBytes parsePassword(const json& v, const std::string& where, const std::string& field) {
  if (!v.is_string()) fail(where, field + " must be a string");
  std::string latin1;
  const bool inLatin1 = toLatin1(v.get_ref<const std::string&>(), latin1);
  // The bytes are moved into SecretBytes before any throw. This lets the plain Latin-1 copy be
  // wiped on every path, and a refused password is wiped by the destructor as the exception
  // unwinds.
  const PasswordFault fault = inLatin1 ? checkPassword(latin1) : PasswordFault::Invalid;
  SecretBytes password(Bytes(latin1.begin(), latin1.end()));
  OPENSSL_cleanse(latin1.data(), latin1.size());
  if (!inLatin1) fail(where, field + " holds a character outside Latin-1");
  if (fault == PasswordFault::TooShort)
    fail(where, field + " must have " + std::to_string(kMinPassword) + " to " + std::to_string(kMaxPassword) +
                    " characters");
  if (fault != PasswordFault::None)
    fail(where, field + " must have no spaces or control characters and at least one upper-case letter, one "
                        "lower-case letter, one digit and one punctuation mark");
  return password;
}

// A number of a password's verifier: hex digits, at most `maxBytes` bytes.
Bytes parseHexNumber(const json& v, std::size_t maxBytes, const std::string& where, const std::string& field) {
  // A non-string value is treated as empty and refused. Example: maxBytes 64 allows 2 to 128
  // digits.
  const std::string text = v.is_string() ? v.get<std::string>() : std::string();
  if (text.empty() || text.size() % 2 != 0 || text.size() > 2 * maxBytes)
    fail(where, field + " must be an even number of hex digits, at most " + std::to_string(2 * maxBytes));
  Bytes out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
    if (hi < 0 || lo < 0) fail(where, field + " holds a character that is not a hex digit");
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

void appendHex(std::string& text, const Bytes& bytes) {
  for (auto b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
}

// `withSlot` chooses the shape of one element of a device's "slots" array (slot, readOnly, SRP
// verifier, no password) over a single entry (password allowed). A password entry returns before
// any key parsing, and a slot entry may hold a verifier and no key.
Credential parseEntry(const json& object, const std::string& where, const std::string& prefix, bool withSlot) {
  if (!object.is_object()) fail(where, prefix.empty() ? "expected a JSON object" : prefix + "must be an object");
  if (withSlot)
    onlyKnownFields(object, {"slot", "identity", "key", "keyForm", "readOnly", "srpSalt", "srpVerifier"}, where,
                    prefix);
  else
    onlyKnownFields(object, {"identity", "key", "keyForm", "password"}, where, prefix);
  Credential c;
  if (withSlot) {
    const auto slot = object.find("slot");
    // A fractional, string or negative slot is refused as well as one past kSlots - 1.
    if (slot == object.end() || !slot->is_number_integer() || *slot < 0 || *slot >= kSlots)
      fail(where, prefix + "\"slot\" must be a whole number from 0 to " + std::to_string(kSlots - 1));
    c.slot = slot->get<int>();
    const auto ro = object.find("readOnly");
    if (ro != object.end()) {
      if (!ro->is_boolean()) fail(where, prefix + "\"readOnly\" must be true or false");
      c.readOnly = ro->get<bool>();
    }
    const auto salt = object.find("srpSalt"), verifier = object.find("srpVerifier");
    // Exactly one of the two being present is refused, while both absent leaves the verifier
    // empty.
    if ((salt == object.end()) != (verifier == object.end()))
      fail(where, prefix + "\"srpSalt\" and \"srpVerifier\" go together");
    if (salt != object.end()) {
      c.verifier.salt = parseHexNumber(*salt, 64, where, prefix + "\"srpSalt\"");
      c.verifier.verifier = parseHexNumber(*verifier, srp::kGroupBits / 8, where, prefix + "\"srpVerifier\"");
    }
  }
  const auto id = object.find("identity");
  c.identity = parseIdentity(id == object.end() ? json() : *id, where, prefix + "\"identity\"");
  const auto key = object.find("key");
  const auto password = object.find("password");
  if (password != object.end()) {
    if (key != object.end()) fail(where, prefix + "holds both a \"key\" and a \"password\"; give one of them");
    if (object.contains("keyForm")) fail(where, prefix + "\"keyForm\" belongs to a key, not to a password");
    c.password = parsePassword(*password, where, prefix + "\"password\"");
    return c;
  }
  if (key == object.end()) {
    if (!c.verifier.empty()) return c;
    fail(where, prefix + (withSlot ? "\"key\" is missing" : "\"key\" is missing (or give a \"password\")"));
  }
  c.key = parseKey(*key, where, prefix + "\"key\"");
  c.form = parseForm(object, where, prefix + "\"keyForm\"");
  return c;
}

json parseJson(std::string_view text, const std::string& where) {
  try {
    // Every nlohmann exception becomes a CredentialError. Because fail never returns, no path
    // falls off the end of this function.
    return json::parse(text);
  } catch (const json::parse_error& e) {
    // The parser's own message quotes the bytes it read, which may be a key.
    fail(where, "not valid JSON (at byte " + std::to_string(e.byte) + ")");
  } catch (const json::exception&) {
    fail(where, "not valid JSON (a number out of range)");
  }
}

std::string errnoText() { return std::strerror(errno); }

}  // namespace

// The old bytes are wiped before being replaced. The self-assignment check keeps them from being
// wiped and then copied from.
SecretBytes& SecretBytes::operator=(const SecretBytes& o) {
  if (this != &o) {
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
    bytes_ = o.bytes_;
  }
  return *this;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& o) noexcept {
  if (this != &o) {
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
    bytes_ = std::move(o.bytes_);
  }
  return *this;
}

SecretBytes::~SecretBytes() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

// Raw form gives the key to TLS unchanged. AsciiHex gives lowercase hex text plus a zero byte: key
// bytes 0x01 0xAB become "01ab" and a zero, five bytes, and a 16-byte key becomes 33.
SecretBytes Credential::tlsKey() const {
  if (form == KeyForm::Raw) return key;
  Bytes text;
  text.reserve(2 * key.bytes().size() + 1);
  for (auto b : key.bytes()) {
    text.push_back(static_cast<std::uint8_t>(kHex[b >> 4]));
    text.push_back(static_cast<std::uint8_t>(kHex[b & 15]));
  }
  text.push_back(0);
  return SecretBytes(std::move(text));
}

std::string_view keyFormName(KeyForm form) { return form == KeyForm::Raw ? "raw" : "ascii-hex"; }

// Too short is reported apart from every other fault, including too long. Each character falls
// into one of four classes, and all four must appear.
PasswordFault checkPassword(std::string_view latin1) {
  if (latin1.size() < kMinPassword) return PasswordFault::TooShort;
  if (latin1.size() > kMaxPassword) return PasswordFault::Invalid;
  bool upper = false, lower = false, digit = false, mark = false;
  for (const unsigned char c : latin1) {
    // Spaces (also the no-break space) and control characters.
    if (c <= 0x20 || c == 0x7F || (c >= 0x80 && c <= 0xA0)) return PasswordFault::Invalid;
    // Latin-1 upper case is 0xC0 to 0xDE without 0xD7, and lower case is 0xDF to 0xFF without
    // 0xF7. Anything that is neither letter nor digit counts as punctuation.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) upper = true;
    else if ((c >= 'a' && c <= 'z') || (c >= 0xDF && c != 0xF7)) lower = true;
    else if (c >= '0' && c <= '9') digit = true;
    else mark = true;  // ASCII punctuation, and Latin-1's signs (including × and ÷)
  }
  return upper && lower && digit && mark ? PasswordFault::None : PasswordFault::Invalid;
}

Credential parseClient(std::string_view text, const std::string& where) {
  return parseEntry(parseJson(text, where), where, "", false);
}

// Two shapes are accepted: a single entry without "slots", which may not hold a password, or an
// object whose only field is a non-empty "slots" array. Slots and identities must each be unique,
// and identities are compared as their stored UTF-8 text.
std::vector<Credential> parseDevice(std::string_view text, const std::string& where) {
  const json doc = parseJson(text, where);
  if (!doc.is_object()) fail(where, "expected a JSON object");
  if (!doc.contains("slots")) {
    Credential c = parseEntry(doc, where, "", false);
    // A device keeps no password: the security manager writes a slot's
    // password, and the device keeps its verifier.
    if (c.hasPassword()) fail(where, "a device's credentials hold keys; its slots' passwords are written by the "
                                     "security manager");
    return {std::move(c)};
  }
  onlyKnownFields(doc, {"slots"}, where, "");
  const json& slots = doc["slots"];
  if (!slots.is_array() || slots.empty()) fail(where, "\"slots\" must be a non-empty array");
  std::vector<Credential> out;
  std::set<int> seenSlots;
  std::set<std::string> seenIdentities;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    Credential c = parseEntry(slots[i], where, "slots[" + std::to_string(i) + "] ", true);
    if (!seenSlots.insert(c.slot).second) fail(where, "slot " + std::to_string(c.slot) + " is given twice");
    if (!seenIdentities.insert(c.identity).second)
      fail(where, "slots[" + std::to_string(i) + "] uses an identity another slot has");
    out.push_back(std::move(c));
  }
  return out;
}

std::string encodeDevice(const std::vector<Credential>& slots) {
  // Written by hand so that the only copy of a key's text is the result.
  std::string text;
  // Room for every slot up front: a growing string would leave copies behind.
  text.reserve(64 + slots.size() * (256 + 6 * kMaxIdentityBytes + 2 * kKeyBytes + 2 * (64 + srp::kGroupBits / 8)));
  text += "{\"slots\": [";
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const Credential& c = slots[i];
    text += i ? ",\n  " : "\n  ";
    text += "{\"slot\": " + std::to_string(c.slot) + ", \"identity\": " + json(c.identity).dump();
    // A slot holding only a verifier gets no key. Passwords are never written, and readOnly is
    // written for every slot.
    if (c.hasKey()) {
      text += ", \"key\": \"";
      appendHex(text, c.key.bytes());
      text += "\", \"keyForm\": \"" + std::string(keyFormName(c.form)) + "\"";
    }
    if (!c.verifier.empty()) {
      text += ", \"srpSalt\": \"";
      appendHex(text, c.verifier.salt);
      text += "\", \"srpVerifier\": \"";
      appendHex(text, c.verifier.verifier);
      text += "\"";
    }
    text += std::string(", \"readOnly\": ") + (c.readOnly ? "true" : "false") + "}";
  }
  text += "\n]}\n";
  return text;
}

// O_NOFOLLOW refuses a symbolic link as the last path part. The checks use fstat on the opened
// descriptor, so they judge the very file that is then read: a regular file, owned by the
// effective user, with no group or other permission bits, of at most 64 KiB.
std::string readPrivateFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) fail(path, "cannot open (" + errnoText() + ")");
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    fail(path, "cannot read (" + errnoText() + ")");
  }
  const auto refuse = [&](const std::string& why) {
    ::close(fd);
    fail(path, why);
  };
  if (!S_ISREG(st.st_mode)) refuse("not a regular file");
  if (st.st_uid != ::geteuid()) refuse("belongs to another user; a credentials file must be this user's own");
  if ((st.st_mode & 077) != 0)
    refuse("other users may read or write it; allow its owner only (chmod 600)");
  if (st.st_size > static_cast<off_t>(kMaxFileBytes)) refuse("larger than " + std::to_string(kMaxFileBytes) + " bytes");
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  // Reads are retried on EINTR. At end of file or on an error, the text is cut to what was read.
  while (done < text.size()) {
    const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(done);
  return text;
}

Credential loadClient(const std::string& path) {
  // The raw text is wiped once parsing has returned.
  std::string text = readPrivateFile(path);
  Credential c = parseClient(text, path);
  OPENSSL_cleanse(text.data(), text.size());
  return c;
}

std::vector<Credential> loadDevice(const std::string& path) {
  std::string text = readPrivateFile(path);
  auto slots = parseDevice(text, path);
  OPENSSL_cleanse(text.data(), text.size());
  return slots;
}

// The temporary file sits in the target's folder, so the rename replaces the old file in one step.
// Its content is flushed before the rename. On any failure the temporary file is removed and the
// target is left as it was.
void writePrivateFileAtomically(const std::string& path, std::string_view content) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) fail(path, "cannot create a temporary file beside it (" + errnoText() + ")");
  bool ok = ::fchmod(fd, 0600) == 0;
  std::size_t done = 0;
  while (ok && done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  // errno is captured before close, which could overwrite it.
  const std::string why = ok ? "" : errnoText();
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string reason = why.empty() ? errnoText() : why;
    ::unlink(temp.c_str());
    fail(path, "cannot be written (" + reason + "); the previous file is unchanged");
  }
  // The rename itself is made durable by flushing the folder.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// Only ASCII and the two-byte UTF-8 forms led by 0xC2 or 0xC3 (U+0080 to U+00FF) convert. Anything
// else returns false, with `latin1` holding the part converted so far. Example: "é" is C3 A9,
// giving (3 << 6) | 0x29 = 0xE9.
bool toLatin1(std::string_view utf8, std::string& latin1) {
  latin1.clear();
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      latin1 += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() &&
               (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
      latin1 += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

// The inverse of toLatin1: 0xE9 becomes 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
std::string fromLatin1(std::string_view latin1) {
  std::string out;
  for (unsigned char c : latin1) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace qxr::wire::psk
