/*
 * Moves the header between a stream and its members through one shared list of fields, so reading
 * and writing keep the same order and widths.
 */
#include "demo/DemoHeader.h"

#include "bitio/BitIOWriter.h"
#include "net/MessageFieldIO.h"

namespace demomend
{
template<typename Self, typename IO>
void DemoHeader::Fields(Self& self, IO& io)
{
	// The fields add up to 8 + 2 * 4 + 4 * 260 + 4 * 4 = 1072 bytes.
	io.Chars(self.m_Stamp);
	io.Bits(nullptr, self.m_Value1, 32);
	io.Bits(nullptr, self.m_Value2, 32);
	io.Chars(self.m_Text1);
	io.Chars(self.m_Text2);
	io.Chars(self.m_Text3);
	io.Chars(self.m_Text4);
	io.Bits(nullptr, self.m_FloatValue, 32);
	io.Bits(nullptr, self.m_Value3, 32);
	io.Bits(nullptr, self.m_Value4, 32);
	io.Bits(nullptr, self.m_Value5, 32);
}

IStreamElement* DemoHeader::CreateNew() const
{
	return new DemoHeader();
}

void DemoHeader::ReadElement(BitIOReader& reader)
{
	MessageFieldReader io(reader);
	Fields(*this, io);
}

void DemoHeader::WriteElement(BitIOWriter& writer) const
{
	MessageFieldWriter io(writer);
	Fields(*this, io);
}
} // namespace demomend
