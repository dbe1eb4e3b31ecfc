// Results the server computes on the host (a variable's validity, a value as
// its attributes show it) kept with the values the computation read: while
// the host holds those same values (and no array or collection was
// recomputed), the kept result is given instead of computing it again.
// Nothing is kept while the host records its trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "memory_host/command_data.h"
#include "memory_host/memory_host.h"

namespace qxr::host::memory {

template <class T>
class KeptResults {
 public:
  explicit KeptResults(MemoryHost& host) : host_(host) {}

  // The result for `name` and `extra` (whatever else the result depends
  // on). `compute(reads, keep)` makes it with `reads` as the host's read log
  // (an enclosing log does not see these reads) and clears `keep` for a
  // result that must not be kept (a computation that failed).
  template <class Compute>
  T get(std::string_view name, std::string_view extra, Compute&& compute) {
    const bool keeping = keepsComputations(host_);
    auto shapes = byName_.find(name);
    if (keeping && shapes != byName_.end())
      for (const auto& shape : shapes->second) {
        std::string key = shape.reads.key();
        key += extra;
        auto it = shape.byValues.find(key);
        if (it != shape.byValues.end() && it->second.first == host_.containersGeneration()) return it->second.second;
      }
    MemoryHost::ReadLog reads;
    const std::uint64_t containers = host_.containersGeneration();
    bool keep = true;
    T made;
    {
      struct Scope {
        MemoryHost& host;
        MemoryHost::ReadLog* before;
        ~Scope() { host.setReadLog(before); }
      } scope{host_, host_.setReadLog(&reads)};
      made = compute(reads, keep);
    }
    if (!keeping || !keep || containers != host_.containersGeneration()) return made;
    if (shapes == byName_.end()) shapes = byName_.emplace(std::string(name), std::vector<Shape>{}).first;
    ReadSet read(host_, reads);
    auto& all = shapes->second;
    auto shape = all.begin();
    while (shape != all.end() && shape->reads.variables != read.variables) ++shape;
    if (shape == all.end()) {
      if (all.size() >= kShapes) all.erase(all.begin());
      shape = all.insert(all.end(), Shape{std::move(read), {}});
    }
    if (shape->byValues.size() >= kPerShape) shape->byValues.clear();
    std::string key = shape->reads.key();
    key += extra;
    shape->byValues.insert_or_assign(std::move(key), std::make_pair(containers, made));
    return made;
  }

 private:
  // Ways through one computation (the variables it read), and results per way.
  static constexpr std::size_t kShapes = 4;
  static constexpr std::size_t kPerShape = 64;
  struct Shape {
    ReadSet reads;
    std::unordered_map<std::string, std::pair<std::uint64_t, T>> byValues;
  };
  MemoryHost& host_;
  std::map<std::string, std::vector<Shape>, std::less<>> byName_;
};

}  // namespace qxr::host::memory
