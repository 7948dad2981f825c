/*
 * Turns a property type into its qualified enumerator text for streams, and raises an error when
 * the value has no name.
 */
#include "datatables/SendPropType.h"

#include "bitio/MalformedDemo.h"
#include <stdexcept>

namespace demomend
{
std::ostream& operator<<(std::ostream& os, SendPropType type)
{
	switch (type)
	{
	case SendPropType::Int: return os << "SendPropType::Int";
	case SendPropType::Float: return os << "SendPropType::Float";
	case SendPropType::Vector: return os << "SendPropType::Vector";
	case SendPropType::VectorXY: return os << "SendPropType::VectorXY";
	case SendPropType::String: return os << "SendPropType::String";
	case SendPropType::Array: return os << "SendPropType::Array";
	case SendPropType::Datatable: return os << "SendPropType::Datatable";
	}
	// A 5-bit code can be as high as 31, so 7 to 31 match no case and end here.
	throw MalformedDemo("msg was not a valid SendPropType");
}
} // namespace demomend
