#pragma once

#include "world/NetPacketEntitiesMessage.h"

#include <cstdint>

namespace demomend
{
// The fields of the records of a packet entities message.
enum class PacketEntitiesField : uint8_t
{
	LeaveFlag,
	DeleteFlag,
	EnterFlag,
	ClassIndex,
	Serial,
	DeletionFlag,
	DeletionIndex,
};

// The record grammar of svc_PacketEntities, the one description that the
// decoder, the verifier's walk and the demo builder's writer all follow:
// `records` records, each an index increment (a UBitVar: the index before
// the first record is -1, each increment adds one more) and a leave flag;
// after a leave, the delete flag; else the enter flag; after an enter, the
// class index (the world's class bits) and the serial; after an enter or
// neither flag, the entity's delta. A delta message ends in its deletions:
// a 1 bit and a slot index each, then a 0 bit.
//
// The walker gives each field's value (reading it, or taking it from what it
// writes and writing it) and acts on the records; a hook that returns false
// ends the walk, which then returns false:
//   uint64_t Increment()
//   bool Flag(PacketEntitiesField)
//   uint64_t Bits(PacketEntitiesField, uint8_t bits)
//   bool Index(uint64_t index)                        the record's slot index
//   bool Leave(uint32_t index, bool remove)
//   bool Class(uint32_t index, uint64_t classIndex)  before the serial is read
//   bool Enter(uint32_t index, uint64_t classIndex, uint64_t serial)
//   bool Update(uint32_t index)
//   void Deletion(uint64_t index)
//   void DeletionsEnd()
template<typename Walker>
bool WalkPacketEntities(Walker& w, uint32_t records, bool delta, uint8_t classBits)
{
	uint64_t next = 0;
	for (uint32_t record = 0; record < records; ++record)
	{
		const uint64_t index = next + w.Increment();
		if (!w.Index(index))
			return false;
		next = index + 1;
		const auto slot = static_cast<uint32_t>(index);
		if (w.Flag(PacketEntitiesField::LeaveFlag))
		{
			if (!w.Leave(slot, w.Flag(PacketEntitiesField::DeleteFlag)))
				return false;
		}
		else if (w.Flag(PacketEntitiesField::EnterFlag))
		{
			const uint64_t classIndex = w.Bits(PacketEntitiesField::ClassIndex, classBits);
			if (!w.Class(slot, classIndex))
				return false;
			const uint64_t serial = w.Bits(PacketEntitiesField::Serial, NetPacketEntitiesMessage::SerialBits);
			if (!w.Enter(slot, classIndex, serial))
				return false;
		}
		else if (!w.Update(slot))
			return false;
	}
	if (delta)
	{
		while (w.Flag(PacketEntitiesField::DeletionFlag))
			w.Deletion(w.Bits(PacketEntitiesField::DeletionIndex, NetPacketEntitiesMessage::DeletionIndexBits));
		w.DeletionsEnd();
	}
	return true;
}
} // namespace demomend
