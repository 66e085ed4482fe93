// Where Help Topic finds the user guide.
#pragma once

#include <filesystem>

namespace kestrane {

// The help file of the program at `program`: help.html beside the program
// when it is there (the build tree, a copied folder), else the one in the
// installed data directory when that exists, else the path beside the program,
// which the viewer then reports as missing.
std::filesystem::path HelpFilePath(const std::filesystem::path& program);

}  // namespace kestrane
