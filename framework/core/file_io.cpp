#include "framework/core/file_io.hpp"

#include <fstream>
#include <system_error>

namespace zq {

std::optional<std::string> write_file_replacing(const std::filesystem::path& target, std::string_view text) {
    std::filesystem::path temp = target;
    temp += ".tmp";
    std::error_code ec;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::filesystem::remove(temp, ec);
            return "cannot write " + temp.string();
        }
    }
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return "cannot write " + target.string();
    }
    return std::nullopt;
}

}  // namespace zq
