/*
 * Streams a game event data type as its qualified enumerator name and returns the stream for
 * chaining.
 */
#include "world/GameEventDataType.h"

#include "bitio/MalformedDemo.h"
#include <stdexcept>

namespace demomend
{
std::ostream& operator<<(std::ostream& os, GameEventDataType type)
{
	switch (type)
	{
	case GameEventDataType::Local: return os << "GameEventDataType::Local";
	case GameEventDataType::String: return os << "GameEventDataType::String";
	case GameEventDataType::Float: return os << "GameEventDataType::Float";
	case GameEventDataType::Long: return os << "GameEventDataType::Long";
	case GameEventDataType::Short: return os << "GameEventDataType::Short";
	case GameEventDataType::Byte: return os << "GameEventDataType::Byte";
	case GameEventDataType::Bool: return os << "GameEventDataType::Bool";
	}
	// Reached only by a value outside the enumerators above, such as a cast integer; nothing has
	// been written to the stream by then.
	throw MalformedDemo("type was not a valid GameEventDataType");
}
} // namespace demomend
