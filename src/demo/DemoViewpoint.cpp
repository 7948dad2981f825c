#include "demo/DemoViewpoint.h"

#include "bitio/BitIOWriter.h"

#include <bit>
#include <cstring>

namespace demomend
{
template<typename Self, typename Visit>
void DemoViewpoint::ForEachVector(Self& self, Visit&& visit)
{
	visit(self.m_Origin1);
	visit(self.m_VectorB1);
	visit(self.m_VectorC1);
	visit(self.m_Origin2);
	visit(self.m_VectorB2);
	visit(self.m_VectorC2);
}

void DemoViewpoint::ReadElement(BitIOReader& reader)
{
	// The fields are a fixed run of 19 little-endian 32-bit words: where the
	// range holds all of them they are taken in one block. Field by field
	// otherwise, so that a short range fails at the field it ends in.
	if constexpr (std::endian::native == std::endian::little)
	{
		if (reader.RemainingBits() >= ByteSize * 8)
		{
			char raw[ByteSize];
			reader.ReadBytes(raw, ByteSize);
			FromBytes(raw);
			return;
		}
	}
	ReadFields(reader);
}

void DemoViewpoint::FromBytes(const char* raw)
{
	const char* at = raw;
	std::memcpy(&m_Flags, at, 4);
	at += 4;
	ForEachVector(*this, [&](Vector& v) {
		std::memcpy(v.data(), at, sizeof(Vector));
		at += sizeof(Vector);
	});
}

void DemoViewpoint::ToBytes(char* raw) const
{
	char* at = raw;
	std::memcpy(at, &m_Flags, 4);
	at += 4;
	ForEachVector(*this, [&](const Vector& v) {
		std::memcpy(at, v.data(), sizeof(Vector));
		at += sizeof(Vector);
	});
}

void DemoViewpoint::ReadFields(BitIOReader& reader)
{
	reader.Read(m_Flags, 32);
	ForEachVector(*this, [&](Vector& v) {
		for (float& f : v)
			reader.Read(f, 32);
	});
}

void DemoViewpoint::WriteElement(BitIOWriter& writer) const
{
	// One block where the writer can take it without failing half-way: it
	// owns its buffer (and grows it) or has the room.
	if constexpr (std::endian::native == std::endian::little)
	{
		if (writer.GetSharedData()->m_Buffer ||
			(writer.GetPosition() + BitPosition(ByteSize) - writer.StartPosition()).BytesCeil() <= writer.GetCapacity())
		{
			char raw[ByteSize];
			ToBytes(raw);
			writer.WriteBytes(raw, ByteSize);
			return;
		}
	}
	WriteFields(writer);
}

void DemoViewpoint::WriteFields(BitIOWriter& writer) const
{
	writer.Write(m_Flags, 32);
	ForEachVector(*this, [&](const Vector& v) {
		for (float f : v)
			writer.Write(f, 32);
	});
}

const DemoViewpoint::Vector& DemoViewpoint::GetViewOrigin() const
{
	return HasFlag(m_Flags, DemoViewpointFlags::UseOrigin2) ? m_Origin2 : m_Origin1;
}
} // namespace demomend
