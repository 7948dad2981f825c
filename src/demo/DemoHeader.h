#pragma once

#include "bitio/IStreamElement.h"

#include <array>
#include <cstddef>
#include <cstdint>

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

private:
	// The one list of the header's fields in file order; reading and writing
	// both walk it.
	template<typename Self, typename Visitor>
	static void VisitFields(Self& self, Visitor&& visit)
	{
		visit(self.m_Stamp);
		visit(self.m_Value1);
		visit(self.m_Value2);
		visit(self.m_Text1);
		visit(self.m_Text2);
		visit(self.m_Text3);
		visit(self.m_Text4);
		visit(self.m_FloatValue);
		visit(self.m_Value3);
		visit(self.m_Value4);
		visit(self.m_Value5);
	}
};
