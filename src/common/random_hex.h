#pragma once
#include <string>

namespace kelbo {

// `digits` lowercase hex digits from the system's random source: secrets that address or guard
// something for the life of one run.
std::string random_hex(int digits);

} // namespace kelbo
