#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kelbo::platform {

struct FingerprintSources {
    std::filesystem::path bios_uuid = "/sys/class/dmi/id/product_uuid";
    std::vector<std::filesystem::path> machine_id = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
};

bool is_oem_placeholder(std::string_view text);
bool has_significant_hex_digit(std::string_view text);

// "bios:<uuid>" or "mg:<machine id>", or "未读到 BIOS UUID 或 MachineGuid".
Result<std::string> get_device_fingerprint(const FingerprintSources& sources = {});

} // namespace kelbo::platform
