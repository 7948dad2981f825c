#pragma once

namespace demomend
{
class BitIOReader;
class BitIOWriter;

// A structure of the demo formats that reads its own fields from a bit reader
// and writes them back in the same layout.
class IStreamElement
{
public:
	virtual ~IStreamElement() = default;
	// A new, default-constructed object of the same concrete class.
	virtual IStreamElement* CreateNew() const = 0;
	virtual void ReadElement(BitIOReader& reader) = 0;
	virtual void WriteElement(BitIOWriter& writer) const = 0;
};
} // namespace demomend
