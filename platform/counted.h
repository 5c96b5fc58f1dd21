// A count with its noun in the right number: "1 reply", "3 replies".
#pragma once

#include <string>

inline std::string Counted(long long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}
