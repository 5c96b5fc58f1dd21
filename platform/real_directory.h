// A directory the program empties or writes packets into must be the
// directory it names: a symbolic link there could point at any folder of the
// user's, whose files emptying TEMP would delete.
#pragma once

#include <string>

// Empty when path is a directory itself (or does not exist yet); else the
// sentence to show, naming what (such as "TEMP") and the link's target.
std::string SymbolicLinkProblem(const std::string& path, const std::string& what);
