// Reads rows of a query from an SQLite file, read-only, every column as text (NULL as ""). A
// file that cannot be opened or a statement SQLite rejects or fails to run fails the calling
// test: read as "no rows", a broken cache would pass every check that looks for what it
// claims.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

std::vector<std::vector<std::string>> queryRows(const std::string& path, const std::string& sql);

// The same rows, each as its columns joined by "|".
std::vector<std::string> queryLines(const std::string& path, const std::string& sql);

}  // namespace testsupport
