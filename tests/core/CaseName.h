#pragma once

// Names for generated test cases, so that a failing case says which one it is: the text that
// PrintTo gives for the case, made into a GoogleTest name.

#include <gtest/gtest.h>

#include <cctype>
#include <charconv>
#include <string>
#include <string_view>

namespace moxel::test {

// Letters and digits kept, each word begun with a capital, a '.' written 'p' and a '-' "Minus";
// everything else only ends a word. "-0.5 to 2 decimals" becomes "Minus0p5To2Decimals".
inline std::string caseName(std::string_view text) {
    std::string name;
    bool wordStart = true;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u)) {
            name.push_back(wordStart ? static_cast<char>(std::toupper(u)) : c);
            wordStart = false;
        } else if (c == '.') {
            name.push_back('p');
        } else if (c == '-') {
            name += "Minus";
            wordStart = true;
        } else {
            wordStart = true;
        }
    }
    return name.empty() ? "Unnamed" : name;
}

// The shortest text that reads back as the same double, so that cases of nearby values keep
// apart (0.49999999999999994 is not 0.5).
inline std::string shortest(double value) {
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

// The name generator of INSTANTIATE_TEST_SUITE_P for a parameter type that has a PrintTo.
struct PrintedName {
    template <class T>
    std::string operator()(const testing::TestParamInfo<T>& info) const {
        return caseName(testing::PrintToString(info.param));
    }
};

}  // namespace moxel::test
