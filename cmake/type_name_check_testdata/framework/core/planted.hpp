#pragma once

namespace zq {

struct Twice {
    int a = 0;
};

}  // namespace zq
