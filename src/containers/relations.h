// Refresh and unit relations as the frame sees them. One master list of the
// relations (registration order); ComputeRefreshSpecifier dispatches over
// the refresh relations only and ComputeUnitSpecifier over the unit relations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "host/model.h"
#include "kit/description.h"
#include "kit/request.h"

namespace qxr::containers::relations {

inline constexpr std::size_t kCount = kit::kDescription.relations;

std::string_view name(std::size_t index);  // registration order
std::int32_t kind(std::size_t index);      // 5 refresh, 6 unit

std::optional<std::size_t> findRefresh(std::string_view name);  // index in the master list
std::optional<std::size_t> findUnit(std::string_view name);

void buildRefresh(const kit::Request& rq, std::size_t index, const host::Ptr<host::RefreshRelation>& obj);
void buildUnit(const kit::Request& rq, std::size_t index, const host::Ptr<host::UnitRelation>& obj);

}  // namespace qxr::containers::relations
