namespace zq {
namespace {

// Private to this file: not a clash.
struct Twice {
    double b = 0;
};

}  // namespace

struct Twice {
    double b = 0;
};

}  // namespace zq
