#include "bitio/BitIOBase.h"
#include "bitio/KeptBlocks.h"

#include <cstdlib>

namespace demomend
{
BitIOBase::SharedData::~SharedData()
{
	if (m_Capacity >= KeptBlocks::MinimumSize)
		KeptBlocks::Give(KeptBlocks::Kind::Output, m_Buffer, m_Capacity);
	else
		std::free(m_Buffer);
}

namespace
{
	// What an empty reader shares: no bytes. The pointer to it owns nothing,
	// so copies of empty readers (string table entries without user data,
	// message fields before they are read) neither allocate nor count
	// references on one object from every thread.
	BitIOBase::SharedData s_NoData;
}

BitIOBase::BitIOBase() : m_SharedData(std::shared_ptr<SharedData>(), &s_NoData) {}
} // namespace demomend
