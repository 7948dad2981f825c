#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace demomend
{
// Paths travel through the driver as UTF-8 text: the command line, list file
// lines and console messages. These turn such text into the platform's path
// type and back without passing through a locale or, on Windows, the ANSI
// code page, so that every name the file system can hold opens and prints.
std::filesystem::path PathFromUtf8(std::string_view text);
std::string PathToUtf8(const std::filesystem::path& path);
} // namespace demomend
