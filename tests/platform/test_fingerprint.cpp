#include "platform/fingerprint.h"
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using kelbo::platform::FingerprintSources;
using kelbo::platform::get_device_fingerprint;

namespace {

class FingerprintFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("kelbo-fp-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        sources_.bios_uuid = dir_ / "product_uuid";
        sources_.machine_id = {dir_ / "machine-id", dir_ / "dbus-machine-id"};
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write(const fs::path& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }

    fs::path dir_;
    FingerprintSources sources_;
};

struct SourceCase {
    const char* label;
    const char* bios;    // nullptr: file missing
    const char* machine; // nullptr: file missing
    const char* expected;
};

const std::string kGuid = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

class FingerprintRules : public FingerprintFiles,
                         public ::testing::WithParamInterface<SourceCase> {};

TEST_P(FingerprintRules, ChoosesSourceAndTrims) {
    const SourceCase& c = GetParam();
    if (c.bios)
        write(sources_.bios_uuid, c.bios);
    if (c.machine)
        write(sources_.machine_id[0], c.machine);
    auto answer = get_device_fingerprint(sources_);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FingerprintRules,
    ::testing::Values(
        SourceCase{"trailing_blank", "4C4C4544-0042-3510-8052-B4C04F4E4B32 \n", "guid\n",
                   "bios:4C4C4544-0042-3510-8052-B4C04F4E4B32"},
        SourceCase{"lower_case_kept", "4c4c4544-0042-3510-8052-b4c04f4e4b32", "guid",
                   "bios:4c4c4544-0042-3510-8052-b4c04f4e4b32"},
        SourceCase{"unicode_space_trimmed", "\u3000\u00a0\tabc-123\u2028\u0085", "guid",
                   "bios:abc-123"},
        SourceCase{"all_f", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", "guid", "mg:guid"},
        SourceCase{"all_zero", "00000000-0000-0000-0000-000000000000", "guid", "mg:guid"},
        SourceCase{"f_ending_in_a", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFA", "guid",
                   "bios:FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFA"},
        SourceCase{"placeholder", "To Be Filled By O.E.M.", "guid", "mg:guid"},
        SourceCase{"placeholder_padded", "  to be filled by o.e.m.\n", "guid", "mg:guid"},
        SourceCase{"placeholder_double_blank", "to be  filled by o.e.m.", "guid",
                   "bios:to be  filled by o.e.m."},
        SourceCase{"bios_blank", " \n", "guid", "mg:guid"},
        SourceCase{"bios_missing", nullptr, " guid \n", "mg:guid"},
        SourceCase{"bios_not_utf8", "12\xff\xfe", "guid", "mg:guid"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(FingerprintFiles, MachineIdFallsBackToSecondFile) {
    write(sources_.machine_id[1], kGuid + "\n");
    EXPECT_EQ(get_device_fingerprint(sources_).value(), "mg:" + kGuid);
    // An empty first file (as images often ship) does not hide the second.
    write(sources_.machine_id[0], "\n");
    EXPECT_EQ(get_device_fingerprint(sources_).value(), "mg:" + kGuid);
    write(sources_.machine_id[0], "first");
    EXPECT_EQ(get_device_fingerprint(sources_).value(), "mg:first");
}

TEST_F(FingerprintFiles, NothingUsableFails) {
    EXPECT_EQ(get_device_fingerprint(sources_).error(), "未读到 BIOS UUID 或 MachineGuid");
    write(sources_.bios_uuid, "0000");
    write(sources_.machine_id[0], " \t\u3000\n");
    write(sources_.machine_id[1], "");
    EXPECT_EQ(get_device_fingerprint(sources_).error(), "未读到 BIOS UUID 或 MachineGuid");
}

TEST(FingerprintPredicates, OemPlaceholderIsExactlyTwentyTwoBytes) {
    using kelbo::platform::is_oem_placeholder;
    EXPECT_TRUE(is_oem_placeholder("to be filled by o.e.m."));
    EXPECT_TRUE(is_oem_placeholder("TO BE FILLED BY O.E.M."));
    EXPECT_TRUE(is_oem_placeholder("tO bE fIlLeD bY o.E.m."));
    EXPECT_FALSE(is_oem_placeholder("to be  filled by o.e.m."));
    EXPECT_FALSE(is_oem_placeholder("to be filled by o.e.m"));
    EXPECT_FALSE(is_oem_placeholder("to be filled by o,e,m,"));
    EXPECT_FALSE(is_oem_placeholder(" to be filled by o.e.m."));
}

TEST(FingerprintPredicates, SignificantHexDigit) {
    using kelbo::platform::has_significant_hex_digit;
    EXPECT_FALSE(has_significant_hex_digit(""));
    EXPECT_FALSE(has_significant_hex_digit("0000-ffff-FFFF-xyz"));
    EXPECT_TRUE(has_significant_hex_digit("0000-000A"));
    EXPECT_TRUE(has_significant_hex_digit("e"));
    EXPECT_TRUE(has_significant_hex_digit("9"));
}

TEST(FingerprintPredicates, TrimKeepsInnerSpaceAndMalformedBytes) {
    using kelbo::platform::trim_unicode_space;
    EXPECT_EQ(trim_unicode_space(""), "");
    EXPECT_EQ(trim_unicode_space(" \u2003 "), "");
    EXPECT_EQ(trim_unicode_space(" a b "), "a b");
    EXPECT_EQ(trim_unicode_space("\u200Ba\u200B"), "\u200Ba\u200B"); // zero width: not White_Space
    EXPECT_EQ(trim_unicode_space("\xe3\x80 "), "\xe3\x80");          // a cut-off sequence stays
    EXPECT_EQ(trim_unicode_space(" \x80"), "\x80");
}

} // namespace
