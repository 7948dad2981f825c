#include "bitio/NotImplementedException.h"

NotImplementedException::NotImplementedException(const std::string& what)
	: std::logic_error("not implemented: " + what)
{
}
