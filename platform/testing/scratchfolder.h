#pragma once
// Test support: a folder of a test's own for the files it makes, under
// $TMPDIR (/tmp when that is unset or empty), and its removal afterwards.
#include <string>

namespace plat::testing {

// A new, empty folder named <prefix>-XXXXXX; empty when it cannot be made.
std::string MakeScratchFolder(const std::string& prefix);
// The folder with all it holds; a folder that is gone already, or an empty
// name, is no error.
void RemoveScratchFolder(const std::string& folder);

} // namespace plat::testing
