/*
 * Reads and writes the list of server classes, and on applying binds each entry to its send table
 * by name. The send tables must be in the world before that; a missing one throws. Id width
 * follows from the class count, so both directions derive it from m_NumClasses.
 */
#include "net/NetClassInfoMessage.h"

#include "bitio/MalformedDemo.h"
#include "bitio/BitIOWriter.h"
#include "datatables/SendTable.h"
#include "datatables/ServerClass.h"
#include "world/WorldState.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace demomend
{
namespace
{
	// Class ids take as many bits as the class count needs.
	uint8_t ClassIDBits(uint32_t numClasses)
	{
		// 255 classes take 8 bits, 256 take 9, and none take 0.
		return static_cast<uint8_t>(std::bit_width(numClasses));
	}
}

void NetClassInfoMessage::ReadElement(BitIOReader& reader)
{
	reader.Read(m_NumClasses, 16);
	unsigned char omitted;
	reader.Read(omitted, 1);
	m_ClassesOmitted = omitted != 0;
	if (m_ClassesOmitted)
		return;

	const uint8_t idBits = ClassIDBits(m_NumClasses);
	// The count alone does not decide the reservation: 65535 classes with 320 bits left reserve
	// 320 / (16 + 16) = 10 entries.
	m_Classes.clear();
	// Every entry takes its id and two terminators at least.
	m_Classes.reserve(std::min<uint64_t>(m_NumClasses, reader.RemainingBits() / (idBits + 16u)));
	for (uint32_t i = 0; i < m_NumClasses; ++i)
	{
		ClassInfoEntry& entry = m_Classes.emplace_back();
		reader.Read(entry.m_ClassID, idBits);
		entry.m_ClassName = reader.ReadString(BitIOReader::NoLimit);
		entry.m_DataTableName = reader.ReadString(BitIOReader::NoLimit);
	}
}

void NetClassInfoMessage::WriteElement(BitIOWriter& writer) const
{
	writer.Write(m_NumClasses, 16);
	writer.Write(m_ClassesOmitted, 1);
	if (m_ClassesOmitted)
		return;

	const uint8_t idBits = ClassIDBits(m_NumClasses);
	for (uint32_t i = 0; i < m_NumClasses; ++i)
	{
		// A count larger than the list throws std::out_of_range here, after the earlier entries
		// were written.
		const ClassInfoEntry& entry = m_Classes.at(i);
		writer.Write(entry.m_ClassID, idBits);
		writer.WriteString(entry.m_ClassName);
		writer.WriteString(entry.m_DataTableName);
	}
}

void NetClassInfoMessage::ApplyWorldState(WorldState& world)
{
	// An omitted or empty list leaves the world's classes as they are.
	if (m_Classes.empty())
		return;

	// Built aside, so that a failed table lookup leaves the world's list unchanged.
	std::vector<std::shared_ptr<ServerClass>> classes;
	classes.reserve(m_Classes.size());
	for (const ClassInfoEntry& entry : m_Classes)
	{
		const auto found = world.m_SendTables.find(entry.m_DataTableName);
		if (found == world.m_SendTables.end())
			throw MalformedDemo("invalid map<K, T> key");
		classes.push_back(std::make_shared<ServerClass>(entry.m_ClassID, entry.m_ClassName, found->second));
	}

	// Has to come before the move, which empties the local list; the world still holds the old
	// classes during this call.
	world.m_Events.Query(&IWorldEventListener::OnServerClassesChanging, classes);
	world.m_ServerClasses = std::move(classes);
	world.m_Events.Notify(&IWorldEventListener::OnServerClassesChanged);
}

std::ostream& NetClassInfoMessage::Describe(std::ostream& os) const
{
	return os << "svc_ClassInfo: " << m_NumClasses << ", " << (m_ClassesOmitted ? 1 : 0);
}
} // namespace demomend
