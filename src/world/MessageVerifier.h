#pragma once

#include "bitio/BitAppender.h"
#include "datatables/PropertyValue.h"
#include "datatables/SendTable.h"
#include "world/GameEvent.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace demomend
{
class BitCursor;
class BitIOReader;
class INetMessage;
class WorldState;
class NetGameEventMessage;
class NetPacketEntitiesMessage;
class NetTempEntitiesMessage;
struct GameEventDeclaration;
struct PropertyCoding;

// Shows that decoding loses nothing: every packet entities, temp entities and
// game event message is decoded against the world it is about to be applied
// to, coded again from those values with the library's encoders (the same
// PropertyCoding for both directions), and the bits are compared with the
// recorded ones before the message is applied. Each message comes out
//  - exact: the same bits;
//  - same values: other bits that decode to the same values (the recording
//    chose another of a field's forms, such as a longer variable-length
//    integer);
//  - different: the bits hold something that the decoded values do not (bits
//    after the last field, text after a string's terminator, a key whose
//    name repeats).
// Values are compared exactly: floats by their bits, strings with their
// recorded length. The verifier reads the messages and the world and never
// changes them.
class MessageVerifier
{
public:
	enum class Outcome : uint8_t
	{
		Exact,
		SameValues,
		Different,
	};

	enum class MessageKind : uint8_t
	{
		PacketEntities,
		TempEntities,
		GameEvent,
	};
	static constexpr size_t MessageKinds = 3;

	// At most this many messages that are not exact are described.
	static constexpr size_t MaxDetails = 20;

	struct Counts
	{
		uint64_t m_Exact = 0;
		uint64_t m_SameValues = 0;
		uint64_t m_Different = 0;
	};

	// The first field of a message whose bits differ (the first whose value
	// differs, if any does).
	struct Detail
	{
		Outcome m_Outcome = Outcome::Exact;
		uint64_t m_Command = 0;
		int32_t m_Tick = 0;
		MessageKind m_Kind = MessageKind::PacketEntities;
		int64_t m_Entity = -1; // none
		std::string m_Field;   // the property's unique name, or what the field is
		std::string m_Table;   // the table that defines the property
		std::string m_Coding;  // type, coding, flags and bit count
		uint64_t m_BitOffset = 0; // in the message's payload
		std::string m_Value;      // as decoded from the recorded bits
		std::string m_Recorded;
		std::string m_Encoded;
	};

	MessageVerifier();
	~MessageVerifier();

	// The index of the demo command whose messages follow, for the details.
	void SetCommand(uint64_t index) { m_Command = index; }

	// Verifies the message if it is of a kind verified (the pass calls this
	// through WorldState::m_Verifier before each message is applied).
	void Check(const WorldState& world, const INetMessage& message);

	// One message against the world it is about to be applied to. A message
	// that cannot be decoded is not counted (applying it fails); its error is
	// not raised here.
	void Verify(const WorldState& world, const NetPacketEntitiesMessage& message);
	void Verify(const WorldState& world, const NetTempEntitiesMessage& message);
	void Verify(const WorldState& world, const NetGameEventMessage& message);

	// Empty, or why verification stopped: one of its budgets ran out (the
	// game event keys it codes again, the property names it makes). It then
	// checks nothing more; the pass goes on as it would without it.
	const std::string& GetFailure() const { return m_Failure; }

	const Counts& GetCounts(MessageKind kind) const { return m_Counts[static_cast<size_t>(kind)]; }
	bool AnyDifferent() const;
	const std::vector<Detail>& GetDetails() const { return m_Details; }
	// Messages not exact beyond the first MaxDetails.
	uint64_t GetUndescribed() const { return m_Undescribed; }

	// The report of the pass: a line per described message, a line with the
	// number of the others if any, then the counts of every kind.
	std::vector<std::string> ReportLines() const;
	static std::string DetailLine(const Detail& detail);
	static const char* KindName(MessageKind kind);
	static const char* OutcomeName(Outcome outcome);

	// A field of a message, where it is in the recorded and in the encoded
	// bits (absolute bit positions in each buffer).
	enum class FieldKind : uint8_t;
	struct Field
	{
		uint64_t m_RecordedStart;
		uint64_t m_RecordedEnd;
		uint64_t m_EncodedStart;
		uint64_t m_EncodedEnd;
		FieldKind m_Kind;
		uint8_t m_Bits;       // fixed-width fields
		uint32_t m_Entity;    // UINT32_MAX: none
		uint32_t m_Property;  // value fields: the flat index
		const PropertyCoding* m_Coding;
		const SendTable* m_Table; // value fields: the class's table
	};

private:
	// The walks of a message that code it again as they read it; with Track,
	// noting each field. False when the message cannot be decoded.
	template<bool Track>
	bool Walk(const WorldState& world, const NetPacketEntitiesMessage& message, BitIOReader& data, uint64_t& end);
	template<bool Track>
	bool Walk(const WorldState& world, const NetTempEntitiesMessage& message, BitIOReader& data, uint64_t& end);
	template<typename Message>
	void VerifyWith(MessageKind kind, const WorldState& world, const Message& message,
		bool (MessageVerifier::*fast)(const WorldState&, const Message&, BitIOReader&, uint64_t&),
		bool (MessageVerifier::*tracked)(const WorldState&, const Message&, BitIOReader&, uint64_t&));
	bool IsExact(const BitIOReader& payload, uint64_t end) const;
	[[gnu::noinline]] static void DecodeOutOfLine(const PropertyCoding& coding, BitCursor& r, PropertyValue& cell);
	[[gnu::noinline]] void EncodeScalar(const PropertyCoding& coding, const PropertyValue& cell);
	template<bool Track, typename Cursor>
	void ReadProperties(Cursor& r, uint32_t entity, const SendTable::FlatCodings* codings, const SendTable* table);
	void BeginMessage();
	// A field read up to recordedEnd, written from encodedStart up to the
	// writer's position.
	void Record(FieldKind kind, uint64_t recordedStart, uint64_t recordedEnd, uint64_t encodedStart,
		uint8_t bits = 0, uint32_t entity = UINT32_MAX, uint32_t property = 0, const PropertyCoding* coding = nullptr,
		const SendTable* table = nullptr);
	// A fixed-width field of `bits` bits just read: its value written again.
	template<bool Track>
	void Fixed(FieldKind kind, uint64_t value, uint8_t bits, uint64_t recordedEnd, uint32_t entity = UINT32_MAX);
	void Finish(MessageKind kind, const WorldState& world, const BitIOReader& payload, uint64_t end);

	// Slow path, for a message whose bits differ.
	std::string DescribeField(const Field& field, const BitIOReader& bits, uint64_t start, uint64_t end);

	uint64_t m_Command = 0;
	std::array<Counts, MessageKinds> m_Counts{};
	std::vector<Detail> m_Details;
	uint64_t m_Undescribed = 0;
	std::string m_Failure;

	// Reused from message to message.
	BitAppender m_Encoded;
	std::vector<Field> m_Fields;
	PropertyValue m_Scalar;
	PropertyValue m_String;
	std::vector<PropertyValue> m_Elements;
	std::vector<PropertyValue> m_StringElements;
	// The declaration of the game event being verified, and its values.
	const GameEventDeclaration* m_Event = nullptr;
	GameEvent m_DecodedEvent;
};
} // namespace demomend
