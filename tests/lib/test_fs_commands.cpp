// Every command of the page's file-system service is named in three places: the service's own
// table, the grants compiled into the program, and the page's bridge module. A name in one and
// not another is a call the page makes and the shell refuses, or a command nothing can reach.
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "lib/fs_plugin.h"
#include "lib/permissions_table.h"

namespace {

using Names = std::set<std::string>;

Names bridge_names() {
    std::ifstream in(std::string(KELBO_SOURCE_DIR) + "/web/bridge/fs.ts");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    Names out;
    // The module calls every command through its `fs("<command>")` helper.
    std::regex call(R"re(\bfs\("([a-z_]+)"\))re");
    for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it)
        out.insert((*it)[1].str());
    return out;
}

TEST(FsCommands, TheTableTheGrantsAndThePageNameTheSameCommands) {
    Names table, granted;
    for (const auto& row : kelbo::fs_command_rows())
        if (row.grant_plugin == "fs")
            table.insert(std::string(row.name));
    for (const auto& grant : kelbo::permissions::grant_entries())
        if (grant.plugin == "fs")
            granted.insert(std::string(grant.command));
    Names page = bridge_names();
    ASSERT_FALSE(page.empty()) << "no fs(\"...\") call found in web/bridge/fs.ts";
    EXPECT_EQ(table, granted);
    EXPECT_EQ(table, page);
}

TEST(FsCommands, EveryRowIsGrantedUnderItsPluginAndNamedOnce) {
    Names seen;
    for (const auto& row : kelbo::fs_command_rows()) {
        EXPECT_TRUE(seen.insert(std::string(row.name)).second) << row.name;
        bool granted = false;
        for (const auto& grant : kelbo::permissions::grant_entries())
            granted = granted || (grant.plugin == row.grant_plugin && grant.command == row.name);
        EXPECT_TRUE(granted) << row.grant_plugin << "|" << row.name;
    }
}

} // namespace
