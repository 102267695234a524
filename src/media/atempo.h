#pragma once
#include <string>

namespace kelbo::media {

// The helper's tempo filters for a speed factor: each step between 0.5 and 2, e.g. 3 gives
// "atempo=2.000000,atempo=1.500000".
std::string atempo_chain(double factor);

} // namespace kelbo::media
