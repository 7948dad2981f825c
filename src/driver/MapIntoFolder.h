#pragma once

#include <filesystem>

// Where a demo of a batch, named by its list line or by its path relative
// to the input folder, lands under a folder of the batch's own (the export
// folder of -e, the output folder of -O): the name's relative part under the
// folder, so that an absolute name loses its root (and drive), "." parts are
// dropped and ".." becomes "up". Whatever the name, the result stays inside
// the folder, and names in different folders keep apart.
std::filesystem::path MapIntoFolder(const std::filesystem::path& folder, const std::filesystem::path& name);
