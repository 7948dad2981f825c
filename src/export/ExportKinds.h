#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace demomend
{
// The kinds of lines a JSON Lines export holds, each named by its "type".
enum class ExportKind : uint8_t
{
	Header,
	ServerInfo,
	Classes,
	Player,
	GameEvent,
	Entity,
	TempEntity,
	StringTableEntry,
	Summary,
};

inline constexpr unsigned ExportKindCount = 9;

// "header", "server_info", "classes", "player", "game_event", "entity",
// "temp_entity", "string_table_entry", "summary".
const char* ExportKindName(ExportKind kind);

// A set of export kinds.
class ExportKinds
{
public:
	static ExportKinds All() { return ExportKinds((1u << ExportKindCount) - 1); }
	static ExportKinds None() { return ExportKinds(0); }

	bool Has(ExportKind kind) const { return (m_Bits >> unsigned(kind)) & 1; }
	void Add(ExportKind kind) { m_Bits |= 1u << unsigned(kind); }
	bool operator==(const ExportKinds&) const = default;

	// Parses a comma-separated list of kind names, matched exactly; blanks
	// around a name are no part of it ("game_event, player"). Returns
	// nothing for an empty list or an unknown name, which `unknown` then
	// holds (empty for an empty word).
	static std::optional<ExportKinds> Parse(std::string_view text, std::string& unknown);

private:
	explicit ExportKinds(uint32_t bits) : m_Bits(bits) {}
	uint32_t m_Bits;
};
} // namespace demomend
