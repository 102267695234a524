#pragma once
#include <string>

namespace kelbo::platform {

// The computer's name for the phone: COMPUTERNAME, then HOSTNAME, then gethostname(), then a fixed
// fallback name.
std::string device_name();

} // namespace kelbo::platform
