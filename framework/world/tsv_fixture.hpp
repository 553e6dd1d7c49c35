#pragma once
// Sheet texts for tests: rows of cells joined by tabs and line ends, as the
// wave sheets come. Tests only.

#include <string>
#include <vector>

#include "framework/world/tsv.hpp"

namespace zq {

inline std::string sheet(const std::vector<TsvRow>& rows) {
    std::string out;
    for (const TsvRow& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) out += '\t';
            out += row[i];
        }
        out += '\n';
    }
    return out;
}

}  // namespace zq
