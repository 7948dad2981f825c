#include "bitio/BitIOBase.h"

#include <cstdlib>

namespace demomend
{
BitIOBase::SharedData::~SharedData()
{
	std::free(m_Buffer);
}

BitIOBase::BitIOBase() : m_SharedData(std::make_shared<SharedData>()) {}
} // namespace demomend
