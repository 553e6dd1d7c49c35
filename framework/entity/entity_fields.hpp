#pragma once

#include <string_view>

namespace zq {

struct FieldInfo;

/// The entity's field by name, from an index built once: a load looks up
/// some six hundred component names and ten thousand paths, and the
/// schema has about a hundred fields. The first field of a name is kept, as
/// the schema's own search finds it.
const FieldInfo* entity_field(std::string_view name);

}  // namespace zq
