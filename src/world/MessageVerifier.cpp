/*
 * Decodes the payload of a packet entities, temp entities or game event message, encodes the
 * values again into m_Encoded and compares the two runs of bits. Check picks a Verify by message
 * type. The two entity kinds go through VerifyWith, which walks once without notes and, when the
 * bits differ, again with every field recorded in m_Fields; game events are recorded at once.
 * Finish then finds the field to blame, tells a mere change of form from a change of value, and
 * keeps counts and details for ReportLines. The walks use the world's entities and classes as they
 * stand, so a message is checked before it is applied.
 */
#include "world/MessageVerifier.h"

#include "bitio/Budget.h"

#include "bitio/BitAppender.h"
#include "bitio/BitCursor.h"
#include "bitio/MalformedDemo.h"
#include "bitio/ParseException.h"
#include "datatables/PropertyCoding.h"
#include "datatables/PropertyEncoder.h"
#include "datatables/SendPropDefinition.h"
#include "datatables/ServerClass.h"
#include "net/INetMessage.h"
#include "world/Entity.h"
#include "world/GameEvent.h"
#include "world/NetGameEventMessage.h"
#include "world/NetPacketEntitiesMessage.h"
#include "world/PacketEntitiesRecords.h"
#include "world/NetTempEntitiesMessage.h"
#include "world/WorldState.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <sstream>
#include <variant>

namespace demomend
{
// What a recorded field is. The kind decides how DescribeField decodes the field's bits and what
// Finish calls it; a kind without a case of its own in DescribeField is read as one unsigned
// number.
enum class MessageVerifier::FieldKind : uint8_t
{
	EntityIndex,   // UBitVar increment
	LeaveFlag,
	DeleteFlag,
	EnterFlag,
	ClassIndex,
	Serial,
	PropertyIndex, // flag 1 and UBitVar increment
	Value,
	End,           // flag 0, or an increment that reaches index 0xFFFFFFFF
	Deletion,      // flag 1 and an entity index
	DeletionsEnd,  // flag 0
	TempDelay,     // flag and, when set, 8 bits
	TempClass,     // flag and, when set, the class
	EventIndex,
	EventKey,      // m_Property: the key's index in the declaration
	Trailing,      // bits after the last field
};

namespace
{
	using FieldKind = MessageVerifier::FieldKind;

	// Up to 57 bits from `pos` of a buffer of `bytes` bytes, least
	// significant first; the range lies inside the buffer.
	uint64_t LoadBits(const unsigned char* data, uint64_t bytes, uint64_t pos, unsigned count)
	{
		// Position 13 lies in byte 1 at bit 5: the word is loaded from byte 1 and shifted down by
		// 5. As the shift takes up to 7 of the 64 bits, 57 are sure to remain.
		const uint64_t first = pos >> 3;
		uint64_t word = 0;
		// The whole-word load needs eight bytes inside the buffer. Near its end, and on a
		// big-endian machine, the bytes are gathered one by one and those past the end count as
		// zero.
		if (std::endian::native == std::endian::little && first + 8 <= bytes)
			std::memcpy(&word, data + first, 8);
		else
		{
			for (uint64_t i = first; i < bytes && i < first + 8; ++i)
				word |= uint64_t(data[i]) << (8 * (i - first));
		}
		word >>= (pos & 7);
		// Shifting by 64 would be undefined, so a count that large goes without the mask.
		return count >= 64 ? word : word & ((uint64_t(1) << count) - 1);
	}

	// A borrowed look at a buffer: it holds a bare pointer, so the reader's data or the appender
	// has to outlive it.
	struct Bits
	{
		const unsigned char* m_Data;
		uint64_t m_Bytes;

		// Positions count from the start of the shared data, not of the reader's range, so that
		// the reader's own positions can be used as they are.
		explicit Bits(const BitIOReader& reader)
			: m_Data(reinterpret_cast<const unsigned char*>(reader.GetSharedData()->m_Data)),
			  m_Bytes(reader.EndPosition().BytesCeil())
		{
		}

		explicit Bits(const BitAppender& appender) : m_Data(appender.Data()), m_Bytes(appender.SizeInBytes()) {}
	};

	bool BitsEqual(const Bits& a, uint64_t aPos, const Bits& b, uint64_t bPos, uint64_t count)
	{
		while (count > 0)
		{
			// 56 fits in one load at any bit offset and is a whole number of bytes, so both
			// positions keep their offset within a byte. A run of 130 bits is compared as 56, 56
			// and 18.
			const unsigned n = static_cast<unsigned>(std::min<uint64_t>(count, 56));
			if (LoadBits(a.m_Data, a.m_Bytes, aPos, n) != LoadBits(b.m_Data, b.m_Bytes, bPos, n))
				return false;
			aPos += n;
			bPos += n;
			count -= n;
		}
		return true;
	}

	std::string BitText(const Bits& bits, uint64_t start, uint64_t end)
	{
		// A field of 70 bits gives its first 64 digits and then "... (70 bits)"; an empty range
		// gives "(none)".
		constexpr uint64_t Shown = 64;
		std::string text;
		for (uint64_t p = start; p < end && p < start + Shown; ++p)
			text.push_back(LoadBits(bits.m_Data, bits.m_Bytes, p, 1) ? '1' : '0');
		if (end - start > Shown)
			text += "... (" + std::to_string(end - start) + " bits)";
		if (text.empty())
			text = "(none)";
		return text;
	}

	std::string FloatText(float value)
	{
		char text[48];
		// Finish compares these texts to decide whether a value changed. Nine significant digits
		// tell any two finite floats apart, and the bit pattern also separates NaNs of different
		// bits.
		std::snprintf(text, sizeof text, "%.9g/0x%08" PRIx32, double(value), std::bit_cast<uint32_t>(value));
		return text;
	}

	// Text from the file, with what is not printable written as \xNN.
	std::string Quoted(std::string_view text)
	{
		std::string quoted = "\"";
		for (const char c : text)
		{
			// Where char is signed, a byte such as 0xE9 would be negative and print with extra
			// digits; as unsigned it gives \xE9. Quotes and backslashes are escaped too, so that
			// the text can be read back without ambiguity.
			const auto u = static_cast<unsigned char>(c);
			if (u < 0x20 || u >= 0x7F || c == '"' || c == '\\')
			{
				char escape[8];
				std::snprintf(escape, sizeof escape, "\\x%02X", u);
				quoted += escape;
			}
			else
				quoted.push_back(c);
		}
		return quoted + "\"";
	}

	const char* FloatCodingName(PropertyCoding::FloatCoding coding)
	{
		using FC = PropertyCoding::FloatCoding;
		switch (coding)
		{
		case FC::Coord: return "Coord";
		case FC::CoordMPLowPrecision: return "CoordMPLowPrecision";
		case FC::CoordMP: return "CoordMP";
		case FC::CoordMPIntegral: return "CoordMPIntegral";
		case FC::NoScale: return "NoScale";
		case FC::Normal: return "Normal";
		case FC::Quantised: return "quantised";
		}
		return "?";
	}

	std::string CodingText(const PropertyCoding& c)
	{
		std::ostringstream os;
		// Should printing the type raise MalformedDemo, its number is written instead, so that the
		// report still gets its line.
		try
		{
			os << c.m_Type;
		}
		catch (const MalformedDemo&)
		{
			os << "type " << unsigned(c.m_Type);
		}
		const bool floats = c.m_Type == SendPropType::Float || c.m_Type == SendPropType::Vector ||
			c.m_Type == SendPropType::VectorXY;
		if (floats)
			os << ' ' << FloatCodingName(c.m_Float);
		char flags[32];
		std::snprintf(flags, sizeof flags, " flags 0x%04X", unsigned(c.m_Definition->m_Flags));
		os << flags << ", " << unsigned(c.m_BitCount) << " bits";
		if (floats && c.m_Float == PropertyCoding::FloatCoding::Quantised)
			os << ", " << FloatText(c.m_LowValue) << " to " << FloatText(c.m_HighValue);
		if (c.m_Type == SendPropType::Array)
			os << ", at most " << c.m_ArrayElements << " elements";
		return os.str();
	}

	const PropertyCoding& ElementCoding(const PropertyCoding& c, std::optional<PropertyCoding>& made)
	{
		// A nonzero offset counts codings from this one to its element's in the same array. `c`
		// therefore has to be the coding in the table's own list: from a copy, the sum would point
		// at unrelated memory.
		if (c.m_ElementOffset != 0)
			return *(&c + c.m_ElementOffset);
		const SendPropDefinition* element = c.m_Definition->m_ArrayElement.get();
		if (!element || element->m_Type == SendPropType::Array)
			throw ParseException("Array property " + c.m_Definition->m_Name + " has no element coding");
		// The coding built here lives in `made`, so the caller has to keep that as long as it uses
		// the returned reference.
		return made.emplace(*element);
	}

	std::string ScalarText(const PropertyCoding& c, const PropertyValue& v)
	{
		switch (c.m_Type)
		{
		case SendPropType::Int: return std::to_string(v.GetInt());
		case SendPropType::Float: return FloatText(v.GetFloat());
		case SendPropType::Vector:
			return "(" + FloatText(v.GetComponent(0)) + ", " + FloatText(v.GetComponent(1)) + ", " +
				FloatText(v.GetComponent(2)) + ")";
		case SendPropType::VectorXY: return "(" + FloatText(v.GetComponent(0)) + ", " + FloatText(v.GetComponent(1)) + ")";
		case SendPropType::String: return Quoted(v.GetString());
		default: return "?";
		}
	}

	// Decodes one value field as the verifier read it and gives its text:
	// strings with their recorded length, arrays with their count.
	std::string DecodeText(const PropertyCoding& c, BitIOReader& r)
	{
		if (c.m_Type == SendPropType::Array)
		{
			std::optional<PropertyCoding> made;
			const PropertyCoding& element = ElementCoding(c, made);
			// The count's width comes from the array's limit and may hold more than the limit: at
			// most 5 elements take 3 bits, which can say 7. The loop's second test then ends it
			// after six elements, whatever the count says.
			const uint64_t count = r.ReadUBits(static_cast<uint8_t>(std::bit_width(c.m_ArrayElements)));
			std::string text = "[" + std::to_string(count) + ":";
			for (uint64_t i = 0; i < count && i <= c.m_ArrayElements; ++i)
			{
				PropertyValue cell;
				if (element.m_Type == SendPropType::String)
				{
					// The length is read from a copy, so that `r` still stands before it when
					// Decode reads the string. With the length in the text, two strings of equal
					// characters but unequal recorded lengths compare as different.
					const BitIOReader at = r;
					const uint64_t length = BitIOReader(at).ReadUBits(9);
					element.Decode(r, cell);
					text += " " + Quoted(cell.GetString()) + "/" + std::to_string(length);
				}
				else
				{
					element.Decode(r, cell);
					text += " " + ScalarText(element, cell);
				}
			}
			return text + "]";
		}
		PropertyValue cell;
		if (c.m_Type == SendPropType::String)
		{
			const uint64_t length = BitIOReader(r).ReadUBits(9);
			c.Decode(r, cell);
			return Quoted(cell.GetString()) + " (length " + std::to_string(length) + ")";
		}
		c.Decode(r, cell);
		return ScalarText(c, cell);
	}

	std::string EventValueText(const GameEvent::Value& value)
	{
		return std::visit(
			[](const auto& v) -> std::string {
				using T = std::decay_t<decltype(v)>;
				// The last branch takes every alternative not named before it as text, so a new
				// non-text type in GameEvent::Value needs its own branch here.
				if constexpr (std::is_same_v<T, bool>)
					return v ? "true" : "false";
				else if constexpr (std::is_same_v<T, int32_t>)
					return std::to_string(v);
				else if constexpr (std::is_same_v<T, float>)
					return FloatText(v);
				else
					return Quoted(v);
			},
			value);
	}
}

MessageVerifier::MessageVerifier()
{
	// The cells are kept from message to message, and ReadProperties enlarges a list when an array
	// needs more. String elements have their own list, so string storage is not mixed with plain
	// numbers.
	m_Elements.resize(1024);
	m_StringElements.resize(1024);
}

MessageVerifier::~MessageVerifier() = default;

void MessageVerifier::Check(const WorldState& world, const INetMessage& message)
{
	// Once a budget has run out, m_Failure holds its message and no later message is checked. The
	// counts stay at what was reached until then.
	if (!m_Failure.empty())
		return;
	switch (message.GetType())
	{
	case NetMessageType::SVC_PACKETENTITIES:
		// The casts in this switch are unchecked and rest on the type that the message reports.
		Verify(world, static_cast<const NetPacketEntitiesMessage&>(message));
		break;
	case NetMessageType::SVC_TEMPENTITIES:
		Verify(world, static_cast<const NetTempEntitiesMessage&>(message));
		break;
	case NetMessageType::SVC_GAMEEVENT:
		Verify(world, static_cast<const NetGameEventMessage&>(message));
		break;
	default:
		break;
	}
}

void MessageVerifier::BeginMessage()
{
	// The recorded fields point into m_Encoded by position and into the event's declaration by key
	// index, so all three are emptied together. Every walk needs this first, the second walk over
	// the same message included.
	m_Encoded.Clear();
	m_Fields.clear();
	m_Event = nullptr;
}

void MessageVerifier::Record(FieldKind kind, uint64_t recordedStart, uint64_t recordedEnd, uint64_t encodedStart,
	uint8_t bits, uint32_t entity, uint32_t property, const PropertyCoding* coding, const SendTable* table)
{
	// The encoded end is wherever the appender stands now, so a field has to be recorded after it
	// is written and before the next one is.
	m_Fields.push_back({ recordedStart, recordedEnd, encodedStart, m_Encoded.GetBitPosition(), kind, bits,
		entity, property, coding, table });
}

// Writes a field of known width and, when tracking, notes it. The recorded start is counted back
// from the end: 9 bits ending at bit 109 began at 100. The caller therefore passes the position
// right behind the field, before it reads on.
template<bool Track>
DEMOMEND_FORCE_INLINE void MessageVerifier::Fixed(FieldKind kind, uint64_t value, uint8_t bits, uint64_t recordedEnd, uint32_t entity)
{
	const uint64_t encodedStart = m_Encoded.GetBitPosition();
	m_Encoded.WriteUBits(value, bits);
	if constexpr (Track)
		Record(kind, recordedEnd - bits, recordedEnd, encodedStart, bits, entity);
}

void MessageVerifier::DecodeOutOfLine(const PropertyCoding& coding, BitCursor& r, PropertyValue& cell)
{
	coding.Decode(r, cell);
}

void MessageVerifier::EncodeScalar(const PropertyCoding& coding, const PropertyValue& cell)
{
	PropertyEncoder::Encode(m_Encoded, coding, cell);
}

// Reads one run of property fields and writes it again. With no codings the property count is 0,
// so a run that ends at once passes and any index throws. When tracking, Record keeps the
// addresses of the coding and the table, which have to stay valid until Finish has used them.
template<bool Track, typename Cursor>
void MessageVerifier::ReadProperties(
	Cursor& outer, uint32_t entity, const SendTable::FlatCodings* codings, const SendTable* table)
{
	// A local copy of the cursor, which the loop can keep in registers.
	Cursor r(outer);
	// Hands the position back to the outer cursor on every way out, a throw included. It is
	// declared after `r`, so it is destroyed first, while `r` still exists.
	struct Resume
	{
		Cursor& m_Outer;
		const Cursor& m_Inner;
		~Resume() { m_Outer.Resume(m_Inner); }
	} resume{ outer, r };
	const PropertyCoding* const all = codings ? codings->m_Codings.data() : nullptr;
	const size_t count = codings ? codings->m_Definitions.size() : 0;
	// The first step relies on unsigned wrap-around: from 0xFFFFFFFF, an increment of 0 gives
	// index 0, and an increment of 2 after that gives index 3.
	uint32_t last = UINT32_MAX;
	for (;;)
	{
		const uint64_t start = r.GetBitPosition();
		const uint64_t encodedStart = m_Encoded.GetBitPosition();
		uint32_t increment;
		const bool more = r.ReadFlaggedUBitVar(increment);
		if (more)
			last += increment + 1;
		if (!more || last == UINT32_MAX)
		{
			// Both endings are written in the short form, a single 0 bit. A run that was ended by
			// an increment thus differs in its bits, but DescribeField says "end" for either, so
			// it counts as the same value.
			m_Encoded.WriteUBits(0, 1);
			if constexpr (Track)
				Record(FieldKind::End, start, r.GetBitPosition(), encodedStart, 0, entity);
			return;
		}
		// Has to come before all[last], and it is also what stops a run when there are no codings
		// and `all` is null.
		if (last >= count)
			throw ParseException("property index beyond the class's properties");
		m_Encoded.WriteUBits(1, 1);
		// The number is written in the encoder's form, whatever form was recorded. A recorded
		// increment in another form shows up as other bits with the same value.
		PropertyEncoder::WriteUBitVar(m_Encoded, increment);
		if constexpr (Track)
			Record(FieldKind::PropertyIndex, start, r.GetBitPosition(), encodedStart, 0, entity, last);

		const PropertyCoding& coding = all[last];
		const uint64_t valueStart = r.GetBitPosition();
		const uint64_t valueEncoded = m_Encoded.GetBitPosition();
		if (coding.m_Type == SendPropType::Array)
		{
			std::optional<PropertyCoding> made;
			const PropertyCoding& element = ElementCoding(coding, made);
			// An array of at most 5 elements has a 3-bit count, so 6 and 7 can be read and are
			// refused below, before the cells are sized by them.
			const uint64_t n = r.ReadUBits(static_cast<uint8_t>(std::bit_width(coding.m_ArrayElements)));
			if (n > coding.m_ArrayElements)
				throw ParseException("array count beyond the array");
			std::vector<PropertyValue>& cells = element.m_Type == SendPropType::String ? m_StringElements : m_Elements;
			if (cells.size() < n)
				cells.resize(n);
			for (uint64_t i = 0; i < n; ++i)
				DecodeOutOfLine(element, r, cells[i]);
			// The span stops at `n`, because the list does not shrink and may hold cells of
			// earlier, longer arrays behind it.
			PropertyEncoder::EncodeArray(m_Encoded, coding, std::span<const PropertyValue>(cells.data(), n));
		}
		else
		{
			PropertyValue& cell = coding.m_Type == SendPropType::String ? m_String : m_Scalar;
			// The fast walk decodes inline, as the pass does; one copy of
			// the encoder serves both walks (inlined twice it makes the
			// optimised sanitizer builds very slow to compile).
			if constexpr (Track)
				DecodeOutOfLine(coding, r, cell);
			else
				coding.Decode(r, cell);
			EncodeScalar(coding, cell);
		}
		if constexpr (Track)
			Record(FieldKind::Value, valueStart, r.GetBitPosition(), valueEncoded, 0, entity, last, &coding, table);
	}
}

void MessageVerifier::Verify(const WorldState& world, const NetPacketEntitiesMessage& message)
{
	VerifyWith(MessageKind::PacketEntities, world, message, &MessageVerifier::Walk<false>, &MessageVerifier::Walk<true>);
}

// Returns false when the message does not fit the world, such as an update of an empty slot;
// VerifyWith then counts nothing. `end` is set on success alone.
template<bool Track>
bool MessageVerifier::Walk(const WorldState& world, const NetPacketEntitiesMessage& message, BitIOReader& data,
	uint64_t& end)
{
	// Reads each field and writes it again, each entity's properties through
	// the codings it has or will have.
	struct Walker
	{
		MessageVerifier& m_Verifier;
		const WorldState& m_World;
		BitCursor m_Reader;
		uint64_t m_Start = 0;        // of the index increment, read and written
		uint64_t m_EncodedStart = 0;
		uint32_t m_Increment = 0;
		uint32_t m_Entity = 0;

		// Reads the increment but does not write it yet. Index does that once the entity's index
		// has passed its range check, using the two start positions kept here.
		uint64_t Increment()
		{
			m_Start = m_Reader.GetBitPosition();
			m_EncodedStart = m_Verifier.m_Encoded.GetBitPosition();
			m_Increment = m_Reader.ReadUBitVar();
			return m_Increment;
		}

		bool Index(uint64_t index)
		{
			if (index >= WorldState::MaxEntities)
				return false;
			m_Entity = static_cast<uint32_t>(index);
			PropertyEncoder::WriteUBitVar(m_Verifier.m_Encoded, m_Increment);
			if constexpr (Track)
				m_Verifier.Record(FieldKind::EntityIndex, m_Start, m_Reader.GetBitPosition(), m_EncodedStart, 0, m_Entity);
			return true;
		}

		bool Flag(PacketEntitiesField field)
		{
			const bool value = m_Reader.ReadUBits(1);
			switch (field)
			{
			case PacketEntitiesField::LeaveFlag:
				m_Verifier.Fixed<Track>(FieldKind::LeaveFlag, value, 1, m_Reader.GetBitPosition(), m_Entity);
				break;
			case PacketEntitiesField::DeleteFlag:
				m_Verifier.Fixed<Track>(FieldKind::DeleteFlag, value, 1, m_Reader.GetBitPosition(), m_Entity);
				break;
			case PacketEntitiesField::EnterFlag:
				m_Verifier.Fixed<Track>(FieldKind::EnterFlag, value, 1, m_Reader.GetBitPosition(), m_Entity);
				break;
			default: break; // a deletion's flag goes with its index, the last one's in DeletionsEnd()
			}
			return value;
		}

		// Only the serial is written here. The class index is written by Class after its check,
		// and a deletion's index by Deletion, together with its flag.
		uint64_t Bits(PacketEntitiesField field, uint8_t bits)
		{
			const uint64_t value = m_Reader.ReadUBits(bits);
			if (field == PacketEntitiesField::Serial)
				m_Verifier.Fixed<Track>(FieldKind::Serial, value, bits, m_Reader.GetBitPosition(), m_Entity);
			return value;
		}

		bool Leave(uint32_t, bool) { return true; }

		bool Class(uint32_t, uint64_t classIndex)
		{
			if (classIndex >= m_World.m_ServerClasses.size())
				return false;
			// Fixed counts the field's start back from the reader, so this has to run before the
			// serial is read.
			m_Verifier.Fixed<Track>(FieldKind::ClassIndex, classIndex, m_World.GetServerClassBits(),
				m_Reader.GetBitPosition(), m_Entity);
			return true;
		}

		bool Enter(uint32_t index, uint64_t classIndex, uint64_t serial)
		{
			// The entity's codings stay alive with it; a class's are held here.
			const std::shared_ptr<Entity>& slot = m_World.m_Entities[index];
			// An equal serial means the same entity enters again, so its own codings apply.
			// Otherwise a new entity will take the slot and the class's codings apply; Class has
			// already checked `classIndex`.
			if (slot && slot->m_Serial == serial)
			{
				// The entity stays, with its layout.
				m_Verifier.ReadProperties<Track>(m_Reader, index, slot->GetCodings().get(), slot->m_SendTable.get());
			}
			else if (const std::shared_ptr<ServerClass>& serverClass = m_World.m_ServerClasses[classIndex];
					 serverClass && serverClass->m_DataTable)
			{
				const SendTable* table = serverClass->m_DataTable.get();
				// Holding the codings keeps them alive while ReadProperties works on their raw
				// pointer.
				const std::shared_ptr<const SendTable::FlatCodings> held = table->GetFlatCodings();
				m_Verifier.ReadProperties<Track>(m_Reader, index, held.get(), table);
			}
			else
				m_Verifier.ReadProperties<Track>(m_Reader, index, nullptr, nullptr);
			return true;
		}

		bool Update(uint32_t index)
		{
			const std::shared_ptr<Entity>& slot = m_World.m_Entities[index];
			if (!slot)
				return false;
			m_Verifier.ReadProperties<Track>(m_Reader, index, slot->GetCodings().get(), slot->m_SendTable.get());
			return true;
		}

		void Deletion(uint64_t index)
		{
			// The flag and the index form one field with the flag as the lowest bit: a deletion of
			// entity 5 is written as 1 | (5 << 1) = 11.
			constexpr uint8_t bits = 1 + NetPacketEntitiesMessage::DeletionIndexBits;
			m_Verifier.Fixed<Track>(
				FieldKind::Deletion, 1 | (index << 1), bits, m_Reader.GetBitPosition(), static_cast<uint32_t>(index));
		}

		void DeletionsEnd() { m_Verifier.Fixed<Track>(FieldKind::DeletionsEnd, 0, 1, m_Reader.GetBitPosition()); }
	};

	Walker walker{ *this, world, BitCursor(data) };
	if (!WalkPacketEntities(walker, message.m_UpdatedEntries, message.m_IsDelta, world.GetServerClassBits()))
		return false;
	end = walker.m_Reader.GetBitPosition();
	return true;
}

void MessageVerifier::Verify(const WorldState& world, const NetTempEntitiesMessage& message)
{
	VerifyWith(MessageKind::TempEntities, world, message, &MessageVerifier::Walk<false>, &MessageVerifier::Walk<true>);
}

template<bool Track>
bool MessageVerifier::Walk(const WorldState& world, const NetTempEntitiesMessage& message, BitIOReader& data,
	uint64_t& end)
{
	{
		BitCursor r(data);
		const uint8_t classBits = world.GetServerClassBits();
		const auto& classes = world.m_ServerClasses;
		// A record whose class flag is 0 reuses the class of the record before it, so the codings
		// outlive the loop's turn and a first record without a class is refused.
		bool begun = false;
		std::shared_ptr<const SendTable::FlatCodings> codings;
		const SendTable* table = nullptr;
		for (unsigned record = 0; record < message.m_NumEntries; ++record)
		{
			if (r.ReadUBits(1))
			{
				const uint64_t delay = r.ReadUBits(8);
				// Flag and delay are noted as one 9-bit field, the flag lowest: a delay of 5 is
				// written as 11.
				Fixed<Track>(FieldKind::TempDelay, 1 | (delay << 1), 9, r.GetBitPosition());
			}
			else
				Fixed<Track>(FieldKind::TempDelay, 0, 1, r.GetBitPosition());

			if (r.ReadUBits(1))
			{
				const uint64_t value = r.ReadUBits(classBits);
				// The class is stored one higher than its place in the list: 1 means classes[0],
				// the list's size means the last class, and 0 is refused.
				if (value == 0 || value > classes.size())
					return false;
				Fixed<Track>(FieldKind::TempClass, 1 | (value << 1), static_cast<uint8_t>(1 + classBits), r.GetBitPosition());
				const std::shared_ptr<ServerClass>& serverClass = classes[value - 1];
				table = serverClass ? serverClass->m_DataTable.get() : nullptr;
				codings = table ? table->GetFlatCodings() : nullptr;
				begun = true;
			}
			else
			{
				if (!begun)
					return false;
				Fixed<Track>(FieldKind::TempClass, 0, 1, r.GetBitPosition());
			}
			// Temp entities have no index; UINT32_MAX stands for that, and Finish turns it into
			// -1.
			ReadProperties<Track>(r, UINT32_MAX, codings.get(), table);
		}
		end = r.GetBitPosition();
		return true;
	}
}

template<typename Message>
void MessageVerifier::VerifyWith(MessageKind kind, const WorldState& world, const Message& message,
	bool (MessageVerifier::*fast)(const WorldState&, const Message&, BitIOReader&, uint64_t&),
	bool (MessageVerifier::*tracked)(const WorldState&, const Message&, BitIOReader&, uint64_t&))
{
	// A copy, so that the seeks and reads here do not move the message's own reader.
	BitIOReader data = message.m_Data;
	data.Seek(BitPosition(), Seek::Start);
	try
	{
		// Coded again without noting where each field is; only a message
		// whose bits differ is walked again to find them.
		BeginMessage();
		uint64_t end = 0;
		// A refused message is left out of all counts, as is one whose walk throws.
		if (!(this->*fast)(world, message, data, end))
			return;
		if (IsExact(data, end))
		{
			++m_Counts[static_cast<size_t>(kind)].m_Exact;
			return;
		}
		BeginMessage();
		data.Seek(BitPosition(), Seek::Start); // a read near the end moves the reader
		if ((this->*tracked)(world, message, data, end))
			Finish(kind, world, data, end);
	}
	catch (const BudgetExceeded& e)
	{
		m_Failure = e.what();
	}
	catch (const std::exception&)
	{
		// Applying the message reports what is wrong with it.
	}
}

bool MessageVerifier::IsExact(const BitIOReader& payload, uint64_t end) const
{
	const uint64_t start = payload.StartPosition().ToBits();
	const uint64_t encodedBits = m_Encoded.GetBitPosition();
	// A payload of 100 bits read up to bit 93 is not exact, even if those 93 bits agree. The
	// lengths are compared before the bits, so BitsEqual gets a range that both sides have in
	// full.
	return end == payload.EndPosition().ToBits() && end - start == encodedBits &&
		BitsEqual(Bits(payload), start, Bits(m_Encoded), 0, encodedBits);
}

void MessageVerifier::Verify(const WorldState& world, const NetGameEventMessage& message)
{
	if (world.m_GameEventDeclarations.empty())
		return; // not decoded either
	BitIOReader data = message.m_Data;
	data.Seek(BitPosition(), Seek::Start);
	BeginMessage();
	try
	{
		// Each key is decoded and coded again, however few bits it takes.
		BitIOReader decoding = data;
		// Looks ahead for the event's id, so that the budget is charged for its keys before they
		// are decoded. The reader is then put back for DecodeInto.
		const uint64_t id = decoding.RemainingBits() >= 9 ? decoding.ReadUBits(9) : 0;
		decoding = data;
		if (id < world.m_GameEventDeclarations.size())
			const_cast<WorldState&>(world).m_Budgets.m_VerifiedGameEventKeys.Charge(
				world.m_GameEventDeclarations[id].m_Keys.size());
		GameEvent::DecodeInto(m_DecodedEvent, decoding, world.m_GameEventDeclarations);
		const GameEvent* event = &m_DecodedEvent;
		// Finish and DescribeField look up key names and types through this pointer, so it is set
		// before any key is recorded.
		m_Event = event->m_Declaration;

		// The recorded fields, one by one, against the event's values.
		BitIOReader r = data;
		uint64_t start = r.GetPosition().ToBits();
		uint64_t encodedStart = m_Encoded.GetBitPosition();
		(void)r.ReadUBits(9);
		m_Encoded.WriteUBits(event->m_DeclarationIndex, 9);
		Record(FieldKind::EventIndex, start, r.GetPosition().ToBits(), encodedStart, 9);
		for (size_t k = 0; k < m_Event->m_Keys.size(); ++k)
		{
			const GameEventDeclaration::Key& key = m_Event->m_Keys[k];
			start = r.GetPosition().ToBits();
			encodedStart = m_Encoded.GetBitPosition();
			(void)GameEvent::ReadValue(r, key.m_Type);
			try
			{
				// The value written is the one the event keeps for the name, not the one just
				// read. If two keys share name and type and were recorded as 3 and 7, both are
				// written as 7, and the first counts as different.
				GameEvent::WriteValue(m_Encoded, key.m_Type, event->KeptValue(k));
			}
			catch (const std::bad_variant_access&)
			{
				// A later key of the name and of another type took its
				// place: nothing of this key's value is left to write.
			}
			Record(FieldKind::EventKey, start, r.GetPosition().ToBits(), encodedStart, 0, UINT32_MAX,
				static_cast<uint32_t>(k));
		}
		Finish(MessageKind::GameEvent, world, data, r.GetPosition().ToBits());
	}
	catch (const BudgetExceeded& e)
	{
		m_Failure = e.what();
	}
	catch (const std::exception&)
	{
	}
}

void MessageVerifier::Finish(MessageKind kind, const WorldState& world, const BitIOReader& payload, uint64_t end)
{
	const uint64_t start = payload.StartPosition().ToBits();
	const uint64_t payloadEnd = payload.EndPosition().ToBits();
	const uint64_t encodedBits = m_Encoded.GetBitPosition();
	Counts& counts = m_Counts[static_cast<size_t>(kind)];
	const Bits recorded(payload);
	const Bits encoded(m_Encoded);
	// Game events are compared here for the first time; an entity message that gets here has
	// already failed this test in VerifyWith.
	if (IsExact(payload, end))
	{
		++counts.m_Exact;
		return;
	}
	// The encoded bits as a reader, for decoding its fields.
	const size_t encodedBytes = static_cast<size_t>((encodedBits + 7) / 8);
	// The extra byte keeps the allocation from being empty when nothing was encoded.
	std::shared_ptr<std::byte[]> copy(new std::byte[encodedBytes + 1]);
	// Nothing encoded (a message without records) has no data to copy.
	if (encodedBytes)
		std::memcpy(copy.get(), m_Encoded.Data(), encodedBytes);
	const BitIOReader encodedReader(copy, encodedBytes);

	// Some field differs: which, and whether its value does.
	if (end < payloadEnd)
		Record(FieldKind::Trailing, end, payloadEnd, encodedBits);
	// Points into m_Fields, so no field may be recorded from here on: growing the vector could
	// move them.
	const Field* first = nullptr;
	Outcome outcome = Outcome::SameValues;
	std::string firstValue;
	for (const Field& f : m_Fields)
	{
		const uint64_t length = f.m_RecordedEnd - f.m_RecordedStart;
		// Each field is compared at its own place on either side, so one written 4 bits shorter
		// does not make those behind it differ. Trailing bits have no encoded counterpart and go
		// on to be reported.
		if (f.m_Kind != FieldKind::Trailing && length == f.m_EncodedEnd - f.m_EncodedStart &&
			BitsEqual(recorded, f.m_RecordedStart, encoded, f.m_EncodedStart, length))
			continue;
		const std::string value = DescribeField(f, payload, f.m_RecordedStart, f.m_RecordedEnd);
		const bool different =
			f.m_Kind == FieldKind::Trailing || value != DescribeField(f, encodedReader, f.m_EncodedStart, f.m_EncodedEnd);
		// The first field whose bits differ is taken, then replaced once by the first whose value
		// differs. If field 3 merely has another form and field 7 another value, field 7 is
		// described. `outcome` is still the old one here; updating it earlier would prevent the
		// replacement.
		if (!first || (different && outcome != Outcome::Different))
		{
			first = &f;
			firstValue = value;
		}
		if (different)
			outcome = Outcome::Different;
	}
	if (outcome == Outcome::Different)
		++counts.m_Different;
	else
		++counts.m_SameValues;
	if (!first)
		return;
	// The list of details is bounded. Messages beyond it are still in the counts above, and
	// ReportLines tells how many went undescribed.
	if (m_Details.size() >= MaxDetails)
	{
		++m_Undescribed;
		return;
	}

	Detail d;
	d.m_Outcome = outcome;
	d.m_Command = m_Command;
	d.m_Tick = world.m_Tick;
	d.m_Kind = kind;
	d.m_Entity = first->m_Entity == UINT32_MAX ? -1 : int64_t(first->m_Entity);
	// Counted from the start of the payload rather than of the shared buffer, where the recorded
	// positions begin.
	d.m_BitOffset = first->m_RecordedStart - start;
	d.m_Value = firstValue;
	d.m_Recorded = BitText(recorded, first->m_RecordedStart, first->m_RecordedEnd);
	d.m_Encoded = BitText(encoded, first->m_EncodedStart, first->m_EncodedEnd);
	switch (first->m_Kind)
	{
	case FieldKind::EntityIndex: d.m_Field = "entity index increment"; d.m_Coding = "UBitVar"; break;
	case FieldKind::LeaveFlag: d.m_Field = "leave flag"; break;
	case FieldKind::DeleteFlag: d.m_Field = "delete flag"; break;
	case FieldKind::EnterFlag: d.m_Field = "enter flag"; break;
	case FieldKind::ClassIndex: d.m_Field = "class index"; break;
	case FieldKind::Serial: d.m_Field = "serial"; break;
	case FieldKind::PropertyIndex: d.m_Field = "property index increment"; d.m_Coding = "flag and UBitVar"; break;
	case FieldKind::End: d.m_Field = "end of properties"; d.m_Coding = "flag 0, or an increment to index 0xFFFFFFFF"; break;
	case FieldKind::Deletion: d.m_Field = "explicit deletion"; break;
	case FieldKind::DeletionsEnd: d.m_Field = "end of explicit deletions"; break;
	case FieldKind::TempDelay: d.m_Field = "delay"; d.m_Coding = "flag and 8 bits"; break;
	case FieldKind::TempClass: d.m_Field = "class"; d.m_Coding = "flag and the class bits"; break;
	case FieldKind::EventIndex: d.m_Field = "event index"; break;
	case FieldKind::Trailing: d.m_Field = "bits after the last field"; d.m_Coding = "not decoded"; break;
	case FieldKind::EventKey:
	{
		const GameEventDeclaration::Key& key = m_Event->m_Keys[first->m_Property];
		d.m_Field = key.m_Name;
		d.m_Table = m_Event->m_Name;
		std::ostringstream os;
		os << key.m_Type;
		d.m_Coding = os.str();
		break;
	}
	case FieldKind::Value:
	{
		const SendPropDefinition& def = *first->m_Coding->m_Definition;
		// Naming the class's properties is paid for by the pass; the world is
		// not changed otherwise.
		Budget& names = const_cast<WorldState&>(world).m_Budgets.m_PropertyNames;
		d.m_Field = first->m_Table ? first->m_Table->GetUniqueName(first->m_Property, &names) : def.m_Name;
		// When the owning table is gone, m_Table stays empty and DetailLine leaves out the
		// parentheses.
		if (const std::shared_ptr<SendTable> owner = def.m_Table.lock())
			d.m_Table = owner->m_Name;
		d.m_Coding = CodingText(*first->m_Coding);
		break;
	}
	}
	// Kinds that set no coding above are those of fixed width, for which m_Bits was recorded.
	if (d.m_Coding.empty())
		d.m_Coding = std::to_string(first->m_Bits) + (first->m_Bits == 1 ? " bit" : " bits");
	m_Details.push_back(std::move(d));
}

std::string MessageVerifier::DescribeField(const Field& f, const BitIOReader& bits, uint64_t start, uint64_t end)
{
	if (f.m_Kind == FieldKind::Trailing)
		return std::to_string(end - start) + " bits";
	// Cut to the field's own bits, so that decoding cannot run on into the next field. This
	// matters most for a key of which nothing was encoded, whose range is empty.
	BitIOReader r = bits.SubReader(FromBits(start), FromBits(end));
	try
	{
		switch (f.m_Kind)
		{
		case FieldKind::EntityIndex:
			return std::to_string(r.ReadUBitVar());
		case FieldKind::PropertyIndex:
			(void)r.ReadUBits(1);
			return std::to_string(r.ReadUBitVar());
		case FieldKind::End:
			return "end";
		case FieldKind::Value:
			return DecodeText(*f.m_Coding, r);
		case FieldKind::EventIndex:
			return std::to_string(r.ReadUBits(9));
		case FieldKind::EventKey:
			return EventValueText(GameEvent::ReadValue(r, m_Event->m_Keys[f.m_Property].m_Type));
		default:
			// Fixed fields are shown as one number with any flag included, so a temp entity's
			// delay of 5 appears as 11.
			return std::to_string(r.ReadUBits(static_cast<uint8_t>(end - start)));
		}
	}
	catch (const std::exception& e)
	{
		// A failure to decode becomes the field's text and is compared like a value: the same
		// error on both sides counts as equal.
		return std::string("(") + e.what() + ")";
	}
}

bool MessageVerifier::AnyDifferent() const
{
	// A message with the same values in another form does not count here.
	return std::any_of(m_Counts.begin(), m_Counts.end(), [](const Counts& c) { return c.m_Different > 0; });
}

const char* MessageVerifier::KindName(MessageKind kind)
{
	switch (kind)
	{
	case MessageKind::PacketEntities: return "svc_PacketEntities";
	case MessageKind::TempEntities: return "svc_TempEntities";
	case MessageKind::GameEvent: return "svc_GameEvent";
	}
	return "?";
}

const char* MessageVerifier::OutcomeName(Outcome outcome)
{
	switch (outcome)
	{
	case Outcome::Exact: return "exact";
	case Outcome::SameValues: return "same values";
	case Outcome::Different: return "different";
	}
	return "?";
}

std::string MessageVerifier::DetailLine(const Detail& d)
{
	std::string line = std::string("Verify: ") + OutcomeName(d.m_Outcome) + ": command " + std::to_string(d.m_Command) +
		", tick " + std::to_string(d.m_Tick) + ", " + KindName(d.m_Kind);
	if (d.m_Entity >= 0)
		line += ", entity " + std::to_string(d.m_Entity);
	line += ": " + d.m_Field;
	if (!d.m_Table.empty())
		line += " (" + d.m_Table + ")";
	line += ", " + d.m_Coding + ", at bit " + std::to_string(d.m_BitOffset) + ": value " + d.m_Value +
		", recorded " + d.m_Recorded + ", encoded " + d.m_Encoded;
	return line;
}

std::vector<std::string> MessageVerifier::ReportLines() const
{
	std::vector<std::string> lines;
	for (const Detail& d : m_Details)
		lines.push_back(DetailLine(d));
	if (m_Undescribed > 0)
		lines.push_back("Verify: " + std::to_string(m_Undescribed) + " more messages not exact");
	std::string counts = "Verify:";
	// Uses the kinds' numbers as positions in m_Counts, so they have to run from 0 without gaps.
	// This line of totals comes last and is made even when nothing was checked.
	for (size_t k = 0; k < MessageKinds; ++k)
	{
		const Counts& c = m_Counts[k];
		counts += std::string(k ? "; " : " ") + KindName(static_cast<MessageKind>(k)) + " " +
			std::to_string(c.m_Exact) + " exact, " + std::to_string(c.m_SameValues) + " same values, " +
			std::to_string(c.m_Different) + " different";
	}
	lines.push_back(std::move(counts));
	return lines;
}
} // namespace demomend
