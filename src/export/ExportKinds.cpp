/*
 * Turns kind names into a set of bits and back; the name table and the default set both expand
 * from one list macro, so a kind added there needs no change here.
 */
#include "export/ExportKinds.h"

namespace demomend
{
namespace
{
	// Expanded in the enumerators' order, so a kind's value is its index here.
	constexpr const char* KindNames[ExportKindCount] = {
#define DEMOMEND_EXPORT_KIND_NAME(name, text, byDefault) text,
		DEMOMEND_EXPORT_KINDS(DEMOMEND_EXPORT_KIND_NAME)
#undef DEMOMEND_EXPORT_KIND_NAME
	};
}

ExportKinds ExportKinds::Default()
{
	ExportKinds kinds = None();
#define DEMOMEND_EXPORT_KIND_DEFAULT(name, text, byDefault) \
	if (byDefault)                                          \
		kinds.Add(ExportKind::name);
	DEMOMEND_EXPORT_KINDS(DEMOMEND_EXPORT_KIND_DEFAULT)
#undef DEMOMEND_EXPORT_KIND_DEFAULT
	return kinds;
}

const char* ExportKindName(ExportKind kind)
{
	return unsigned(kind) < ExportKindCount ? KindNames[unsigned(kind)] : "";
}

std::optional<ExportKinds> ExportKinds::Parse(std::string_view text, std::string& unknown)
{
	ExportKinds kinds = None();
	size_t start = 0;
	for (;;)
	{
		const size_t comma = text.find(',', start);
		// In "chat,player" the first word is substr(0, 4) and the next starts at 5; without
		// another comma, npos as the count takes the rest.
		std::string_view word = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
		// "game_event, player" as well as "game_event,player".
		while (!word.empty() && (word.front() == ' ' || word.front() == '\t'))
			word.remove_prefix(1);
		while (!word.empty() && (word.back() == ' ' || word.back() == '\t'))
			word.remove_suffix(1);
		bool found = false;
		for (unsigned i = 0; i < ExportKindCount; ++i)
		{
			if (word == KindNames[i])
			{
				kinds.Add(ExportKind(i));
				found = true;
				break;
			}
		}
		if (!found)
		{
			// "chat," fails here too: its second word is empty and matches no name, so the kinds
			// already added are dropped.
			unknown = word;
			return std::nullopt;
		}
		if (comma == std::string_view::npos)
			return kinds;
		start = comma + 1;
	}
}
} // namespace demomend
