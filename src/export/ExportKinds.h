#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The kinds of lines a JSON Lines export holds, each named by its "type":
// one line each of (enumerator, "type" name, written without --export-only).
// A kind's place in the list is its place in the summary's counts and in the
// usage text. Kinds added after the first export format was settled are not
// written unless asked for, so that an export without --export-only stays as
// it was.
#define DEMOMEND_EXPORT_KINDS(X)                      \
	X(Header, "header", true)                         \
	X(ServerInfo, "server_info", true)                \
	X(Classes, "classes", true)                       \
	X(Player, "player", true)                         \
	X(GameEvent, "game_event", true)                  \
	X(Entity, "entity", true)                         \
	X(TempEntity, "temp_entity", true)                \
	X(StringTableEntry, "string_table_entry", true)   \
	X(Chat, "chat", false)                            \
	X(UserMessage, "user_message", false)             \
	X(Summary, "summary", true)

namespace demomend
{
enum class ExportKind : uint8_t
{
#define DEMOMEND_EXPORT_KIND_ENUMERATOR(name, text, byDefault) name,
	DEMOMEND_EXPORT_KINDS(DEMOMEND_EXPORT_KIND_ENUMERATOR)
#undef DEMOMEND_EXPORT_KIND_ENUMERATOR
};

#define DEMOMEND_EXPORT_KIND_COUNT(name, text, byDefault) +1
inline constexpr unsigned ExportKindCount = 0 DEMOMEND_EXPORT_KINDS(DEMOMEND_EXPORT_KIND_COUNT);
#undef DEMOMEND_EXPORT_KIND_COUNT

// The "type" name of a kind ("header", "server_info", ...); "" for a value
// that is no kind.
const char* ExportKindName(ExportKind kind);

// A set of export kinds.
class ExportKinds
{
public:
	static ExportKinds All() { return ExportKinds((1u << ExportKindCount) - 1); }
	// What an export holds without --export-only.
	static ExportKinds Default();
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
