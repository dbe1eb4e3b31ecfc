/*
 * Keeps one BSTR per constant text of the module, keyed by the text's address and length rather
 * than its contents. A text qualifies only when it lies wholly inside a readable, non-writable
 * section of the loaded image, found once by walking the image's headers when the cache is built.
 * Lookups take a shared lock; a miss converts outside any lock and inserts under the exclusive
 * lock. The BSTRs are freed only when the static cache is destroyed.
 */
#include "com/server/constant_texts.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "com/common/convert.h"
#include "com/server/module.h"

namespace qxr::com {
namespace {

// The read-only sections of the module's image, as address ranges.
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> readOnlySections() {
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
  const auto base = reinterpret_cast<std::uintptr_t>(moduleHandle());
  // With no module handle the list stays empty, so every text counts as not constant and is
  // converted per call.
  if (!base) return ranges;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return ranges;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + static_cast<std::uintptr_t>(dos->e_lfanew));
  if (nt->Signature != IMAGE_NT_SIGNATURE) return ranges;
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    const DWORD c = section->Characteristics;
    if ((c & IMAGE_SCN_MEM_READ) && !(c & IMAGE_SCN_MEM_WRITE)) {
      const std::uintptr_t start = base + section->VirtualAddress;
      ranges.emplace_back(start, start + section->Misc.VirtualSize);
    }
  }
  return ranges;
}

// Equal texts at different addresses get separate BSTRs, and a shorter text at the same address is
// a different key.
struct Key {
  const char* data;
  std::size_t size;
  bool operator==(const Key&) const = default;
};
struct KeyHash {
  std::size_t operator()(const Key& k) const noexcept {
    return std::hash<const void*>()(k.data) ^ (k.size * 0x9E3779B97F4A7C15ull);
  }
};

// The texts converted so far; one lock, since the module's objects may live
// in several apartments.
class Cache {
 public:
  Cache() : sections_(readOnlySections()) {}
  ~Cache() {
    for (auto& [key, b] : texts_) SysFreeString(b);
  }
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  BSTR find(std::string_view text) {
    const auto at = reinterpret_cast<std::uintptr_t>(text.data());
    bool constant = false;
    for (const auto& [start, end] : sections_)
      if (at >= start && at + text.size() <= end) constant = true;
    if (!constant) return nullptr;
    const Key key{text.data(), text.size()};
    AcquireSRWLockShared(&lock_);
    auto it = texts_.find(key);
    BSTR found = it == texts_.end() ? nullptr : it->second;
    ReleaseSRWLockShared(&lock_);
    if (found) return found;
    // Converting outside the lock keeps readers unblocked; if newBstr throws, nothing has been
    // inserted.
    BSTR made = newBstr(text);
    AcquireSRWLockExclusive(&lock_);
    auto [slot, inserted] = texts_.emplace(key, made);
    ReleaseSRWLockExclusive(&lock_);
    // Another thread inserted the same key first: its BSTR is returned and this copy freed.
    if (!inserted) SysFreeString(made);
    return slot->second;
  }

 private:
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> sections_;
  SRWLOCK lock_ = SRWLOCK_INIT;
  std::unordered_map<Key, BSTR, KeyHash> texts_;
};

}  // namespace

BSTR constantBstr(std::string_view text) {
  // Built on the first call, so the section list is read once for the module's lifetime.
  static Cache cache;
  return cache.find(text);
}

}  // namespace qxr::com
