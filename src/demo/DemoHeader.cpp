#include "demo/DemoHeader.h"

#include "bitio/BitIOWriter.h"

#include <type_traits>

namespace
{
	template<typename T>
	struct IsCharArray : std::false_type
	{
	};
	template<size_t N>
	struct IsCharArray<std::array<char, N>> : std::true_type
	{
	};
}

IStreamElement* DemoHeader::CreateNew() const
{
	return new DemoHeader();
}

void DemoHeader::ReadElement(BitIOReader& reader)
{
	VisitFields(*this, [&reader](auto& field) {
		using T = std::remove_reference_t<decltype(field)>;
		if constexpr (IsCharArray<T>::value)
			reader.ReadBytes(field.data(), field.size());
		else
			reader.Read(field, 32);
	});
}

void DemoHeader::WriteElement(BitIOWriter& writer) const
{
	VisitFields(*this, [&writer](const auto& field) {
		using T = std::remove_cvref_t<decltype(field)>;
		if constexpr (IsCharArray<T>::value)
			writer.WriteBytes(field.data(), field.size());
		else
			writer.Write(field, 32);
	});
}
