#include "demo/DemoViewpoint.h"

#include "bitio/BitIOWriter.h"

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
	reader.Read(m_Flags, 32);
	ForEachVector(*this, [&](Vector& v) {
		for (float& f : v)
			reader.Read(f, 32);
	});
}

void DemoViewpoint::WriteElement(BitIOWriter& writer) const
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
