#include "world/NetPacketEntitiesMessage.h"

#include "bitio/BitIOWriter.h"
#include "bitio/NotImplementedException.h"

#include <stdexcept>
#include <string>

namespace
{
	// The fields in wire order, followed once by reading and once by writing.
	// The length of m_Data precedes m_UpdateBaseline, its bits follow it.
	template<typename Message, typename Io>
	void Layout(Message& m, Io& io)
	{
		io.Bits(m.m_MaxEntries, NetPacketEntitiesMessage::EntriesBits);
		io.Flag(m.m_IsDelta);
		if (m.m_IsDelta)
			io.Present(m.m_DeltaFrom, NetPacketEntitiesMessage::DeltaFromBits);
		io.Bits(m.m_Baseline, 1);
		io.Bits(m.m_UpdatedEntries, NetPacketEntitiesMessage::EntriesBits);
		io.PayloadLength(m.m_Data, NetPacketEntitiesMessage::DataLengthBits);
		io.Flag(m.m_UpdateBaseline);
		io.PayloadBits(m.m_Data);
	}

	struct FieldReader
	{
		BitIOReader& r;
		uint32_t payloadBits = 0;

		template<typename T>
		void Bits(T& value, uint8_t bits) { r.Read(value, bits); }
		void Flag(bool& value) { value = r.ReadUBits(1, BitIOTypeName<unsigned char>::Name) != 0; }
		void Present(std::optional<int32_t>& value, uint8_t bits)
		{
			int32_t v;
			r.Read(v, bits);
			value = v;
		}
		void PayloadLength(BitIOReader&, uint8_t bits) { r.Read(payloadBits, bits); }
		void PayloadBits(BitIOReader& payload)
		{
			const BitPosition start = r.GetPosition();
			const BitPosition size = FromBits(payloadBits);
			payload = r.SubReader(start, start + size);
			r.Seek(size, Seek::Cur);
		}
	};

	struct FieldWriter
	{
		BitIOWriter& w;

		template<typename T>
		void Bits(const T& value, uint8_t bits) { w.Write(value, bits); }
		void Flag(bool value) { w.WriteUBits(value ? 1 : 0, 1); }
		// An absent value where the layout needs one raises bad_optional_access.
		void Present(const std::optional<int32_t>& value, uint8_t bits) { w.Write(value.value(), bits); }
		void PayloadLength(const BitIOReader& payload, uint8_t bits)
		{
			const uint64_t size = (payload.EndPosition() - payload.StartPosition()).ToBits();
			if (size >> bits)
				throw std::length_error("svc_PacketEntities: " + std::to_string(size) +
					" bits of entity data do not fit the length field");
			w.WriteUBits(size, bits);
		}
		void PayloadBits(const BitIOReader& payload)
		{
			BitIOReader from = payload;
			from.Seek(BitPosition(), Seek::Start);
			w.WriteFrom(from, from.EndPosition() - from.GetPosition());
		}
	};
}

void NetPacketEntitiesMessage::ReadElement(BitIOReader& reader)
{
	FieldReader io{ reader };
	Layout(*this, io);
	if (!m_IsDelta)
		m_DeltaFrom.reset();
}

void NetPacketEntitiesMessage::WriteElement(BitIOWriter& writer) const
{
	FieldWriter io{ writer };
	Layout(*this, io);
}

std::ostream& NetPacketEntitiesMessage::Describe(std::ostream& os) const
{
	const uint64_t bits = (m_Data.EndPosition() - m_Data.StartPosition()).ToBits();
	os << "svc_PacketEntities: delta " << static_cast<uint32_t>(m_DeltaFrom.value_or(-1)) << ", max " << m_MaxEntries
	   << ", changed " << m_UpdatedEntries;
	if (m_UpdateBaseline)
		os << " BL update,";
	return os << " bytes " << (bits + 7) / 8;
}

void NetPacketEntitiesMessage::ApplyWorldState(WorldState&)
{
	throw NotImplementedException("svc_PacketEntities apply");
}
