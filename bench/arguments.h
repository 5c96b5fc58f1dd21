// A benchmark's command line: "--name value" pairs and bare "--name" flags,
// read once, so that each benchmark only says which it takes and their
// defaults.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

namespace bench {

class Arguments {
public:
    // flags: the names that take no value.
    Arguments(int argc, char** argv, std::initializer_list<std::string_view> flags = {}) {
        for (int i = 1; i < argc; ++i) {
            const std::string name = argv[i];
            if (std::find(flags.begin(), flags.end(), name) != flags.end())
                values_[name].assign(1, '1'); // a literal here trips GCC 12's -Wrestrict
            else if (i + 1 < argc)
                values_[name] = argv[++i];
        }
    }

    bool Has(const std::string& name) const { return values_.count(name) > 0; }
    std::string Text(const std::string& name, std::string fallback) const {
        const auto found = values_.find(name);
        return found == values_.end() ? fallback : found->second;
    }
    // The number given, raised to least.
    int Int(const std::string& name, int fallback, int least = INT_MIN) const {
        const auto found = values_.find(name);
        return found == values_.end() ? fallback
                                      : std::max(least, std::atoi(found->second.c_str()));
    }
    double Number(const std::string& name, double fallback) const {
        const auto found = values_.find(name);
        return found == values_.end() ? fallback : std::atof(found->second.c_str());
    }

private:
    std::map<std::string, std::string> values_;
};

} // namespace bench
