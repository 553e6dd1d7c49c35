#pragma once
// Property paths such as "render.sprites[1].name": field names separated by
// dots, each optionally followed by one bracketed whole-number index (from 1),
// resolved step by step over typed records, free fields and tables. Nothing
// else is evaluated.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/reflect.hpp"

namespace zq {

/// One step of a path: a field name and an optional 1-based index.
struct PathStep {
    std::string name;
    std::optional<std::size_t> index;
};

/// Splits a path into steps; nothing and an error for a malformed path.
std::optional<std::vector<PathStep>> parse_property_path(std::string_view path, std::string& error);

/// A node for a typed record, to start a path from.
template <class T>
Node node_of(T& record) {
    return Node{&record, &schema_of<T>(), nullptr};
}

/// The value at the path; nil when a step is missing (the error says which).
Value get_property(Node root, std::string_view path, std::string* error = nullptr);

/// Assigns the value at the path. A record assigned a table keeps its
/// identity and takes the table's keys; a path through a missing record, a
/// malformed path or a value of the wrong type changes nothing and answers
/// false with the reason.
bool set_property(Node root, std::string_view path, const Value& v, std::string& error);

}  // namespace zq
