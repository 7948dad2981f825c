/*
 * Finds, among the last 32 strings, the one that shares the longest usable prefix with a new
 * string. Each lookup turns the text into a zero-padded head, has SharedWithAll work out the
 * shared length for every slot, and lets Choose cut those lengths to the limits and pick the
 * oldest of the best. Remember then stores the head in a ring of slots, together with the same
 * shared lengths, which the next lookup builds on. The SSE2 and the portable branches must give
 * the same choices.
 */
#include "stringtables/PrefixHistory.h"

#include "bitio/ForceInline.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(DEMOMEND_PREFIX_HISTORY_PORTABLE)
#include <emmintrin.h>
// Left undefined on other targets, or when the portable code is asked for, in which case the later
// #if tests take it as 0.
#define DEMOMEND_PREFIX_HISTORY_SSE2 1
#endif

namespace demomend
{
unsigned PrefixHistory::Limit(std::string_view text)
{
	// A string of 260 characters counts as 4 and one of 256 as 0, while 300 gives 44 and is cut to
	// 31.
	return static_cast<unsigned>(std::min(MaxPrefix, text.size() % 256));
}

DEMOMEND_FORCE_INLINE PrefixHistory::Head PrefixHistory::MakeHead(std::string_view text, unsigned limit)
{
	// Two copies that overlap in the middle, of the widest size that fits.
	Head head = {};
	unsigned char* to = head.m_Chars;
	const char* from = text.data();
	if (limit >= 16)
	{
		// For a limit of 20 the copies cover bytes 0 to 15 and 4 to 19. Neither reads past the
		// limit, so the text is not overrun, and the bytes after it stay zero.
		std::memcpy(to, from, 16);
		std::memcpy(to + limit - 16, from + limit - 16, 16);
	}
	else if (limit >= 8)
	{
		std::memcpy(to, from, 8);
		std::memcpy(to + limit - 8, from + limit - 8, 8);
	}
	else if (limit >= 4)
	{
		std::memcpy(to, from, 4);
		std::memcpy(to + limit - 4, from + limit - 4, 4);
	}
	else
	{
		for (unsigned i = 0; i < limit; ++i)
			to[i] = static_cast<unsigned char>(from[i]);
	}
	return head;
}

// The zero padding is compared too, so the result can exceed the length of either string; Choose
// cuts it back to the limits.
DEMOMEND_FORCE_INLINE unsigned PrefixHistory::Shared(const Head& a, const Head& b)
{
#if DEMOMEND_PREFIX_HISTORY_SSE2
	// The aligned loads here depend on the alignas(16) of Head.
	const __m128i* x = reinterpret_cast<const __m128i*>(a.m_Chars);
	const __m128i* y = reinterpret_cast<const __m128i*>(b.m_Chars);
	const uint64_t low = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(x), _mm_load_si128(y))));
	const uint64_t high = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(x + 1), _mm_load_si128(y + 1))));
	// Bit k: byte k equal; the first unequal byte ends the shared part.
	return static_cast<unsigned>(std::countr_one(low | (high << 16)));
#else
	unsigned k = 0;
	while (k < HeadBytes && a.m_Chars[k] == b.m_Chars[k])
		++k;
	return k;
#endif
}

DEMOMEND_FORCE_INLINE void PrefixHistory::SharedWithAll(const Head& head, uint8_t (&shared)[Size]) const
{
	// The output is left untouched here, so a caller that goes on to use it must have filled it
	// beforehand.
	if (m_Count == 0)
		return;
	// What the head shares with the newest, and so with every head that
	// shares something else with the newest: the smaller of the two. The
	// heads that share exactly as much with the newest (the newest among
	// them) may share more: one more byte for each further row they agree
	// in. A slot not yet used is never compared.
	const unsigned withNewest = Shared(head, m_NewestHead);
#if DEMOMEND_PREFIX_HISTORY_SSE2
	// Say the new head shares 5 bytes with the newest. A slot that shares 3 with the newest then
	// shares 3 with the new head, and one that shares 9 shares 5. One that shares exactly 5 may go
	// further and is compared from row 5 on.
	const __m128i wanted = _mm_set1_epi8(static_cast<char>(withNewest));
	const __m128i* known = reinterpret_cast<const __m128i*>(m_SharedWithNewest);
	const __m128i knownLow = _mm_load_si128(known), knownHigh = _mm_load_si128(known + 1);
	const __m128i count = _mm_set1_epi8(static_cast<char>(m_Count));
	const __m128i slotsLow = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
	const __m128i slotsHigh = _mm_add_epi8(slotsLow, _mm_set1_epi8(16));
	__m128i low = _mm_min_epu8(knownLow, wanted), high = _mm_min_epu8(knownHigh, wanted);
	// Comparing slot numbers with the count works because m_Oldest stays 0 until the ring is full,
	// so the slots in use are the lowest ones. The comparison is signed, which is fine for values
	// up to 32.
	__m128i aliveLow = _mm_and_si128(_mm_cmpeq_epi8(knownLow, wanted), _mm_cmplt_epi8(slotsLow, count));
	__m128i aliveHigh = _mm_and_si128(_mm_cmpeq_epi8(knownHigh, wanted), _mm_cmplt_epi8(slotsHigh, count));
	for (unsigned k = withNewest; k < HeadBytes; ++k)
	{
		if (_mm_movemask_epi8(_mm_or_si128(aliveLow, aliveHigh)) == 0)
			break;
		const __m128i c = _mm_set1_epi8(static_cast<char>(head.m_Chars[k]));
		const __m128i* row = reinterpret_cast<const __m128i*>(m_Rows[k]);
		aliveLow = _mm_and_si128(aliveLow, _mm_cmpeq_epi8(_mm_load_si128(row), c));
		aliveHigh = _mm_and_si128(aliveHigh, _mm_cmpeq_epi8(_mm_load_si128(row + 1), c));
		// All ones is minus one.
		low = _mm_sub_epi8(low, aliveLow);
		high = _mm_sub_epi8(high, aliveHigh);
	}
	// The caller's array has no promised alignment, hence the unaligned stores.
	_mm_storeu_si128(reinterpret_cast<__m128i*>(shared), low);
	_mm_storeu_si128(reinterpret_cast<__m128i*>(shared + 16), high);
#else
	uint32_t alive = 0;
	for (unsigned slot = 0; slot < Size; ++slot)
	{
		shared[slot] = static_cast<uint8_t>(std::min<unsigned>(m_SharedWithNewest[slot], withNewest));
		alive |= uint32_t(slot < m_Count && m_SharedWithNewest[slot] == withNewest) << slot;
	}
	for (unsigned k = withNewest; k < HeadBytes && alive != 0; ++k)
	{
		// Walks a copy of the set bit by bit, so slots can be dropped from alive during the walk.
		for (uint32_t each = alive; each != 0; each &= each - 1)
		{
			const unsigned slot = static_cast<unsigned>(std::countr_zero(each));
			if (m_Rows[k][slot] == head.m_Chars[k])
				++shared[slot];
			else
				alive &= ~(uint32_t(1) << slot);
		}
	}
#endif
}

// A slot that shares 10 bytes but has limit 8 gives a new string with limit 6 a prefix of 6.
DEMOMEND_FORCE_INLINE PrefixHistory::Choice PrefixHistory::Choose(const uint8_t (&shared)[Size], unsigned limit) const
{
	// By slot, the prefix it can give: within both limits. A slot not yet
	// used has limit 0.
	uint32_t best;
	unsigned prefix;
#if DEMOMEND_PREFIX_HISTORY_SSE2
	const __m128i cut = _mm_set1_epi8(static_cast<char>(limit));
	const __m128i* limits = reinterpret_cast<const __m128i*>(m_Limits);
	const __m128i low = _mm_min_epu8(_mm_min_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(shared)), cut),
		_mm_load_si128(limits));
	const __m128i high = _mm_min_epu8(
		_mm_min_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(shared + 16)), cut), _mm_load_si128(limits + 1));
	__m128i top = _mm_max_epu8(low, high);
	// Each step folds the upper half of what remains onto the lower, until the lowest byte holds
	// the maximum of all 32 slots.
	top = _mm_max_epu8(top, _mm_srli_si128(top, 8));
	top = _mm_max_epu8(top, _mm_srli_si128(top, 4));
	top = _mm_max_epu8(top, _mm_srli_si128(top, 2));
	top = _mm_max_epu8(top, _mm_srli_si128(top, 1));
	prefix = static_cast<unsigned>(_mm_cvtsi128_si32(top) & 0xFF);
	if (prefix == 0)
		return {};
	const __m128i wanted = _mm_set1_epi8(static_cast<char>(prefix));
	best = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(low, wanted))) |
		(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(high, wanted))) << 16);
#else
	uint8_t given[Size];
	prefix = 0;
	for (unsigned slot = 0; slot < Size; ++slot)
	{
		given[slot] = static_cast<uint8_t>(std::min<unsigned>({ shared[slot], limit, m_Limits[slot] }));
		prefix = std::max<unsigned>(prefix, given[slot]);
	}
	if (prefix == 0)
		return {};
	best = 0;
	for (unsigned slot = 0; slot < Size; ++slot)
		best |= uint32_t(given[slot] == prefix) << slot;
#endif
	// Bit i of the turned set is the slot of the i-th oldest string.
	const uint32_t byAge = std::rotr(best, static_cast<int>(m_Oldest));
	return { static_cast<unsigned>(std::countr_zero(byAge)), prefix };
}

// The shared lengths must have been computed for this very head against the history as it stood
// before. As the head becomes the newest, they are just what m_SharedWithNewest has to hold.
DEMOMEND_FORCE_INLINE void PrefixHistory::Remember(const Head& head, unsigned limit, const uint8_t (&shared)[Size])
{
	unsigned slot;
	if (m_Count == Size)
	{
		// A full ring gives up its oldest slot, and the next one becomes the oldest: after slot 31
		// comes slot 0.
		slot = m_Oldest;
		m_Oldest = (m_Oldest + 1) % Size;
	}
	else
		slot = (m_Oldest + m_Count++) % Size;
	for (unsigned k = 0; k < MaxPrefix; ++k)
		m_Rows[k][slot] = head.m_Chars[k];
	m_NewestHead = head;
	std::memcpy(m_SharedWithNewest, shared, Size);
	// The new head agrees with itself in every byte; this also replaces the length computed for
	// the string that was just overwritten.
	m_SharedWithNewest[slot] = HeadBytes;
	m_Limits[slot] = static_cast<uint8_t>(limit);
	m_Newest = slot;
}

PrefixHistory::Choice PrefixHistory::Find(std::string_view text) const
{
	const unsigned limit = Limit(text);
	if (limit == 0 || m_Count == 0)
		return {};
	uint8_t shared[Size];
	SharedWithAll(MakeHead(text, limit), shared);
	return Choose(shared, limit);
}

void PrefixHistory::Push(std::string_view text)
{
	FindAndPush(text);
}

PrefixHistory::Choice PrefixHistory::FindAndPush(std::string_view text)
{
	const unsigned limit = Limit(text);
	const Head head = MakeHead(text, limit);
	// Zeroed because SharedWithAll writes nothing for an empty history, yet Remember copies the
	// array.
	uint8_t shared[Size] = {};
	// Needed even when the limit is 0: such a string cannot be matched, but it still takes a
	// position in the history.
	SharedWithAll(head, shared);
	const Choice choice = limit == 0 || m_Count == 0 ? Choice{} : Choose(shared, limit);
	Remember(head, limit, shared);
	return choice;
}

PrefixHistory::Choice PrefixHistory::FindBytewise(std::string_view text) const
{
	const unsigned limit = Limit(text);
	Choice best;
	for (unsigned age = 0; age < m_Count; ++age)
	{
		const unsigned slot = (m_Oldest + age) % Size;
		const unsigned cut = std::min<unsigned>(limit, m_Limits[slot]);
		unsigned k = 0;
		while (k < cut && m_Rows[k][slot] == static_cast<unsigned char>(text[k]))
			++k;
		// Slots are visited from the oldest on, so the strict comparison keeps the oldest among
		// equals.
		if (k > best.m_Prefix)
			best = { age, k };
	}
	return best;
}
} // namespace demomend
