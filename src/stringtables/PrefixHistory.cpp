#include "stringtables/PrefixHistory.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define DEMOMEND_PREFIX_HISTORY_SSE2 1
#endif

namespace demomend
{
unsigned PrefixHistory::Limit(std::string_view text)
{
	return static_cast<unsigned>(std::min(MaxPrefix, text.size() % 256));
}

void PrefixHistory::Push(std::string_view text)
{
	unsigned slot;
	if (m_Count == Size)
	{
		slot = m_Oldest;
		m_Oldest = (m_Oldest + 1) % Size;
	}
	else
		slot = (m_Oldest + m_Count++) % Size;

	// Past its limit a slot's characters are never looked at, so a fixed
	// count of them is stored, whatever they hold.
	const unsigned limit = Limit(text);
	unsigned char head[Size] = {};
	if (limit > 0)
		std::memcpy(head, text.data(), limit);
	for (unsigned k = 0; k < MaxPrefix; ++k)
		m_Rows[k][slot] = head[k];
	const uint32_t bit = uint32_t(1) << slot;
	m_EndsAt[m_Limits[slot]] &= ~bit;
	m_EndsAt[limit] |= bit;
	m_Limits[slot] = static_cast<uint8_t>(limit);
}

template<typename MatchRow>
PrefixHistory::Choice PrefixHistory::Search(std::string_view text, MatchRow matchRow) const
{
	// The slots that share the first k characters with the text, within
	// both limits, for growing k.
	const unsigned limit = Limit(text);
	uint32_t alive = ~uint32_t(0);
	unsigned k = 0;
	for (; k < limit; ++k)
	{
		// A slot whose limit is k goes no further.
		const uint32_t next = alive & ~m_EndsAt[k] & matchRow(k, static_cast<unsigned char>(text[k]));
		if (next == 0)
			break;
		alive = next;
	}
	if (k == 0)
		return {};
	// Bit i of the turned set is the slot of the i-th oldest string.
	const uint32_t byAge = std::rotr(alive, static_cast<int>(m_Oldest));
	return { static_cast<unsigned>(std::countr_zero(byAge)), k };
}

PrefixHistory::Choice PrefixHistory::Find(std::string_view text) const
{
#if DEMOMEND_PREFIX_HISTORY_SSE2
	return Search(text, [this](unsigned k, unsigned char c) {
		const __m128i wanted = _mm_set1_epi8(static_cast<char>(c));
		const __m128i* row = reinterpret_cast<const __m128i*>(m_Rows[k]);
		const uint32_t low = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(row), wanted)));
		const uint32_t high = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(row + 1), wanted)));
		return low | (high << 16);
	});
#else
	return FindBytewise(text);
#endif
}

PrefixHistory::Choice PrefixHistory::FindBytewise(std::string_view text) const
{
	return Search(text, [this](unsigned k, unsigned char c) {
		uint32_t match = 0;
		for (unsigned slot = 0; slot < Size; ++slot)
			match |= uint32_t(m_Rows[k][slot] == c) << slot;
		return match;
	});
}
} // namespace demomend
