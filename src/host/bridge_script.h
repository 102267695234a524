#pragma once
#include <string>

namespace kelbo::host {

// The page side of the bridge, injected at document start into the top frame of our own page
// only. Every message carries `token`, which only this script knows, so that frames of other
// origins cannot call native commands even though they see the message handler.
std::string bridge_script(const std::string& token);

} // namespace kelbo::host
