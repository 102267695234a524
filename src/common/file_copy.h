#pragma once
// A file's bytes and permissions copied to another name, through descriptors that no helper
// started meanwhile can inherit (std::filesystem::copy_file opens its files without
// close-on-exec).
#include <filesystem>

namespace kelbo {

// Copies `from` to `to`, which must not exist unless `overwrite`; the copy gets the source's
// permissions (in the private folder without the group's and others' rights). A copy onto the
// source itself fails with EEXIST, as the standard library's does. Answers 0 or the error
// number; a copy that fails half-way leaves what it wrote.
int copy_file_to(const std::filesystem::path& from, const std::filesystem::path& to,
                 bool overwrite);

} // namespace kelbo
