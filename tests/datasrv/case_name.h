#pragma once
// Names a table's cases after their `name` field: letters and digits stay, anything else
// becomes '_' (test names allow no more).
#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace kelbo::test {

struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        std::string n = info.param.name;
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    }
};

} // namespace kelbo::test
