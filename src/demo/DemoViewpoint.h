#pragma once

#include "bitio/IStreamElement.h"
#include "demo/DemoViewpointFlags.h"

#include <array>
#include <cstddef>

namespace demomend
{
// The view of the recording client at a packet: a flag word and two sets of
// origin and two vectors, 76 bytes. The floats are moved as raw bit patterns.
class DemoViewpoint : public IStreamElement
{
public:
	using Vector = std::array<float, 3>;

	// The size of the fields in the stream.
	static constexpr size_t ByteSize = 76;

	DemoViewpoint* CreateNew() const override { return new DemoViewpoint(); }
	// Read and written as one block of bytes where they can be.
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	// The same field by field: what the block copies must match.
	void ReadFields(BitIOReader& reader);
	void WriteFields(BitIOWriter& writer) const;
	// The fields from and to their ByteSize bytes as the stream holds them
	// (on little-endian systems, where the block copies are used).
	void FromBytes(const char* raw);
	void ToBytes(char* raw) const;

	// m_Origin2 when UseOrigin2 is set, else m_Origin1.
	const Vector& GetViewOrigin() const;

	DemoViewpointFlags m_Flags = DemoViewpointFlags::None;
	Vector m_Origin1{};
	Vector m_VectorB1{};
	Vector m_VectorC1{};
	Vector m_Origin2{};
	Vector m_VectorB2{};
	Vector m_VectorC2{};

private:
	static_assert(sizeof(DemoViewpointFlags) == 4 && sizeof(Vector) == 12);

	template<typename Self, typename Visit>
	static void ForEachVector(Self& self, Visit&& visit);
};
} // namespace demomend
