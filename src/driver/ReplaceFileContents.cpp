#include "driver/ReplaceFileContents.h"

#include "driver/TemporaryFile.h"

bool ReplaceFileContents(const std::string& path, std::span<const std::byte> bytes)
{
	TemporaryFile file(path);
	if (!file.IsOpen())
		return false;
	if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.Get()) != bytes.size())
		return false;
	return file.Commit();
}
