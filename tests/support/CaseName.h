#pragma once

#include <gtest/gtest.h>

#include <string>

// Names each row of a parameterised table after the row's `name` (letters and digits), so that
// gtest and ctest list the rows by what they are about.
struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};
