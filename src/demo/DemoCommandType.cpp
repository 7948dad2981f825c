/*
 * Prints a command type as its bare enumerator name.
 */
#include "demo/DemoCommandType.h"

#include "bitio/MalformedDemo.h"
#include <stdexcept>

namespace demomend
{
std::ostream& operator<<(std::ostream& os, DemoCommandType type)
{
	switch (type)
	{
// The variadic part swallows the code, and the class where there is one, so one macro serves both
// entry forms.
#define DEMOMEND_DEMO_COMMAND_NAME(name, ...) \
	case DemoCommandType::name: return os << #name;
		DEMOMEND_DEMO_COMMAND_KINDS(DEMOMEND_DEMO_COMMAND_NAME, DEMOMEND_DEMO_COMMAND_NAME)
#undef DEMOMEND_DEMO_COMMAND_NAME
	}
	throw MalformedDemo("cmd was not a valid DemoCommandType");
}
} // namespace demomend
