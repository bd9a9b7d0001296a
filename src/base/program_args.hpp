#pragma once
// The suite's two positional switches: the second positional argument "design"
// (a maker's machine that may create and change databases) and the third
// "ignorapk" (keep the key conventions even with "design").
#include <string>
#include <vector>

namespace tavo {

struct ProgramArguments {
    std::vector<std::string> positional;  // the arguments that are not --options or /SWITCHES
    bool design() const { return positional.size() >= 2 && positional[1] == "design"; }
    bool ignorapk() const { return positional.size() >= 3 && positional[2] == "ignorapk"; }
};

}  // namespace tavo
