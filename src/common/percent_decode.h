#pragma once
#include <string>
#include <string_view>

namespace kelbo {

// Percent-decoding as browsers do it: a '%' without two hex digits after it stays as it is.
std::string percent_decode(std::string_view text);

} // namespace kelbo
