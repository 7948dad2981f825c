#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

// An export as read back by a parser of its own: each line's text and value.
struct ExportLines
{
	std::vector<std::string> m_Text;
	std::vector<nlohmann::json> m_Values;

	// The values of the lines of one type, in file order.
	std::vector<nlohmann::json> OfType(const std::string& type) const
	{
		std::vector<nlohmann::json> lines;
		for (const nlohmann::json& line : m_Values)
		{
			if (line.at("type") == type)
				lines.push_back(line);
		}
		return lines;
	}
};

// Reads a JSON Lines file; every line must parse as one object.
inline ExportLines ReadExport(const std::filesystem::path& path)
{
	std::ifstream file(path, std::ios::binary);
	if (!file)
		throw std::runtime_error("cannot read " + path.string());
	ExportLines lines;
	std::string text;
	while (std::getline(file, text))
	{
		lines.m_Values.push_back(nlohmann::json::parse(text));
		if (!lines.m_Values.back().is_object())
			throw std::runtime_error("not an object: " + text);
		lines.m_Text.push_back(std::move(text));
	}
	return lines;
}
