#pragma once

#include "bitio/IStreamElement.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace demomend
{
// The fixed 1072-byte block at the start of every demo file. None of its
// values is interpreted: they are carried from input to output unchanged.
// The arrays are raw buffers, copied whole (bytes after a zero included), and
// the float is moved as its bit pattern.
class DemoHeader : public IStreamElement
{
public:
	static constexpr size_t TextSize = 260;
	static constexpr size_t Size = 1072;

	IStreamElement* CreateNew() const override;
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;

	std::array<char, 8> m_Stamp{};
	uint32_t m_Value1 = 0;
	uint32_t m_Value2 = 0;
	std::array<char, TextSize> m_Text1{};
	std::array<char, TextSize> m_Text2{};
	std::array<char, TextSize> m_Text3{};
	std::array<char, TextSize> m_Text4{};
	float m_FloatValue = 0;
	uint32_t m_Value3 = 0;
	uint32_t m_Value4 = 0;
	uint32_t m_Value5 = 0;

	// The one list of the header's fields in file order, for reading and
	// writing (net/MessageFieldIO.h).
	template<typename Self, typename IO>
	static void Fields(Self& self, IO& io);
};
} // namespace demomend
