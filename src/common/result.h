#pragma once
// Commands and helpers answer values or a user-facing error text; nothing is thrown across them.
#include <expected>
#include <string>

namespace kelbo {

template <class T> using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

} // namespace kelbo
