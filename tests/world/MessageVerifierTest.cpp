#include "EntityTestWorld.h"

#include "bitio/BitIOWriter.h"
#include "datatables/PropertyEncoder.h"
#include "world/GameEvent.h"
#include "world/MessageVerifier.h"
#include "world/NetGameEventMessage.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>

using namespace demomend;

using namespace entity_test;

namespace
{
	using F = SendPropFlags;
	using Outcome = MessageVerifier::Outcome;
	using Kind = MessageVerifier::MessageKind;

	BitIOReader Payload(const BitIOWriter& written)
	{
		BitIOReader payload = written;
		payload.Seek(BitPosition(), Seek::Start);
		return payload;
	}

	// Property indices of "CAll": one of every type and coding.
	enum All : uint32_t
	{
		SignedInt,
		UnsignedInt,
		SignedVarInt,
		UnsignedVarInt,
		Coord,
		CoordMPLow,
		CoordMP,
		CoordMPIntegral,
		NoScale,
		Normal,
		Quantised,
		FineQuantised,
		CoordVector,
		NormalVector,
		QuantisedXY,
		Text,
		Numbers,
	};

	class Verifier : public ::testing::Test
	{
	protected:
		Verifier()
		{
			auto all = SendTableBuilder("DT_All")
						   .Int("signed", 8)
						   .Int("unsigned", 8, F::Unsigned)
						   .Int("varint", 0, F::VarInt)
						   .Int("uvarint", 0, F::VarInt | F::Unsigned)
						   .Float("coord", 0, 0, 0, F::Coord)
						   .Float("mplow", 0, 0, 0, F::CoordMPLowPrecision)
						   .Float("mp", 0, 0, 0, F::CoordMP)
						   .Float("mpint", 0, 0, 0, F::CoordMPIntegral)
						   .Float("noscale", 0, 0, 0, F::NoScale)
						   .Float("normal", 0, 0, 0, F::Normal)
						   .Float("quantised", 11, -4096, 4096)
						   .Float("fine", 26, 0, 1)
						   .Vector("origin", 0, 0, 0, F::CoordMP)
						   .Vector("direction", 0, 0, 0, F::Normal)
						   .VectorXY("velocity", 10, 0, 100)
						   .String("text")
						   .Array("numbers", 5, MakeProp(SendPropType::Int, "number", F::None, 4))
						   .Build();
			PropertyFlattener::FlattenAll({ all });
			m_Classes = { std::make_shared<ServerClass>(0, "CAll", all) };
			m_World->m_ServerClasses = m_Classes;
		}

		const PropertyCoding& Coding(uint32_t property) const
		{
			return m_Classes[0]->m_DataTable->GetFlatCodings()->m_Codings[property];
		}

		// A packet entities message of one entering entity (index 1, class
		// 0, serial 5) whose single property is written by `value`.
		std::shared_ptr<NetPacketEntitiesMessage> Entering(uint32_t property,
			const std::function<void(BitIOWriter&)>& value, size_t trailingBits = 0, bool longIndex = false) const
		{
			BitIOWriter w;
			PropertyEncoder::WriteUBitVar(w, 1); // entity 1
			w.WriteUBits(0, 1);                  // stays in the PVS
			w.WriteUBits(1, 1);                  // enters
			w.WriteUBits(0, 1);                  // class 0 (one class: one bit)
			w.WriteUBits(5, NetPacketEntitiesMessage::SerialBits);
			w.WriteUBits(1, 1);
			if (longIndex)
			{
				// The index increment in the form with 4 more bits.
				w.WriteUBits(((property & 0xF) << 2) | 1, 6);
				w.WriteUBits(property >> 4, 4);
			}
			else
				PropertyEncoder::WriteUBitVar(w, property);
			value(w);
			w.WriteUBits(0, 1);
			w.WriteUBits(0, static_cast<unsigned>(trailingBits));
			auto message = std::make_shared<NetPacketEntitiesMessage>();
			message->m_UpdatedEntries = 1;
			message->m_Data = Payload(w);
			return message;
		}

		MessageVerifier::Counts Verify(const std::shared_ptr<NetPacketEntitiesMessage>& message)
		{
			MessageVerifier verifier;
			verifier.Verify(*m_World, *message);
			m_Details = verifier.GetDetails();
			return verifier.GetCounts(Kind::PacketEntities);
		}

		static Outcome OutcomeOf(const MessageVerifier::Counts& c)
		{
			EXPECT_EQ(c.m_Exact + c.m_SameValues + c.m_Different, 1u);
			return c.m_Different ? Outcome::Different : c.m_SameValues ? Outcome::SameValues : Outcome::Exact;
		}

		std::shared_ptr<WorldState> m_World = WorldState::Create();
		std::vector<std::shared_ptr<ServerClass>> m_Classes;
		std::vector<MessageVerifier::Detail> m_Details;
	};
}

// Values the builder writes, one property of every type and coding at a
// time: coded again, they give the recorded bits.
TEST_F(Verifier, EveryTypeAndCodingVerifiesExact)
{
	using V = BuiltValue;
	const struct
	{
		uint32_t property;
		BuiltValue value;
	} cases[] = {
		{ SignedInt, V::Int(-128) },
		{ SignedInt, V::Int(127) },
		{ UnsignedInt, V::Int(255) },
		{ SignedVarInt, V::Int(-1) },
		{ SignedVarInt, V::Int(INT32_MIN) },
		{ UnsignedVarInt, V::Int(-1) },
		{ Coord, V::Float(-1234.5f) },
		{ Coord, V::Float(0) },
		{ CoordMPLow, V::Float(-12.375f) },
		{ CoordMP, V::Float(2048.5f) },
		{ CoordMP, V::Float(-16000.25f) },
		{ CoordMPIntegral, V::Float(-3000) },
		{ CoordMPIntegral, V::Float(0) },
		{ NoScale, V::Float(std::bit_cast<float>(uint32_t(0x7FC00001))) },
		{ Normal, V::Float(-0.25f) },
		{ Quantised, V::Float(100.0f) },
		{ FineQuantised, V::Float(0.3f) },
		{ CoordVector, V::Vector(1.5f, -2.25f, 300.0f) },
		{ NormalVector, V::Vector(0.6f, 0.0f, -0.8f) },
		{ QuantisedXY, V::VectorXY(12.5f, 99.0f) },
		{ Text, V::String("") },
		{ Text, V::String(std::string(511, 'x')) },
		{ Numbers, V::Array({}) },
		{ Numbers, V::Array({ V::Int(-8), V::Int(7), V::Int(0) }) },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(m_Classes[0]->m_DataTable->GetUniqueName(c.property));
		const auto message = EntityBuilder::PacketEntities(m_Classes, { EntityUpdate::Enter(1, 0, 5, { Set(c.property, c.value) }) });
		EXPECT_EQ(OutcomeOf(Verify(message)), Outcome::Exact);
	}

	// Every field of the other records and of a delta snapshot: deltas,
	// leaving and deleted entities, explicit deletions.
	MessageVerifier verifier;
	verifier.Verify(*m_World, *EntityBuilder::PacketEntities(m_Classes,
								  { EntityUpdate::Enter(3, 0, 1, { SetInt(SignedInt, 1), SetString(Text, "a") }) }));
	for (const uint32_t index : { 3u, 40u })
		m_World->m_Entities[index] =
			std::make_shared<Entity>(m_World, m_Classes[0], m_Classes[0]->m_DataTable, index, 1);
	PacketEntitiesHeader delta;
	delta.m_DeltaFrom = 1;
	delta.m_Deletions = { 7, 2047 };
	verifier.Verify(*m_World, *EntityBuilder::PacketEntities(m_Classes,
								  { EntityUpdate::Delta(3, 0, { Set(CoordMP, BuiltValue::Float(-0.5f)), SetInt(Numbers, 0) }),
									  EntityUpdate::Leave(20), EntityUpdate::Delete(40) },
								  delta));
	EXPECT_EQ(verifier.GetCounts(Kind::PacketEntities).m_Exact, 2u);
	EXPECT_FALSE(verifier.AnyDifferent());
	EXPECT_TRUE(verifier.GetDetails().empty());
}

// Every normal and every low-precision coordinate there is decodes to a
// value that codes back to the same bits.
TEST_F(Verifier, EveryNormalAndShortCoordinateIsExact)
{
	MessageVerifier verifier;
	for (uint32_t bits = 0; bits < 4096; ++bits)
		verifier.Verify(*m_World, *Entering(Normal, [&](BitIOWriter& w) { w.WriteUBits(bits, 12); }));
	// In bounds, with an integer part: flags 011 and 111, then 11 + 3 bits.
	for (uint32_t bits = 0; bits < (1u << 14); ++bits)
		verifier.Verify(*m_World, *Entering(CoordMPLow, [&](BitIOWriter& w) {
			w.WriteUBits(bits & 1 ? 7 : 3, 3);
			w.WriteUBits(bits >> 1, 14);
		}));
	EXPECT_EQ(verifier.GetCounts(Kind::PacketEntities).m_Exact, 4096u + (1u << 14));
}

// Normal vectors all over the square of x and y, those beyond the unit
// circle too (where z is 0, its sign from the sign bit), code back exactly.
TEST_F(Verifier, NormalVectorsBeyondTheCircleAreExact)
{
	MessageVerifier verifier;
	uint64_t count = 0;
	for (uint32_t x = 0; x < 4096; x += 37)
	{
		for (uint32_t y = 0; y < 4096; y += 41)
		{
			for (uint32_t sign = 0; sign < 2; ++sign)
			{
				verifier.Verify(*m_World, *Entering(NormalVector, [&](BitIOWriter& w) {
					w.WriteUBits(x, 12);
					w.WriteUBits(y, 12);
					w.WriteUBits(sign, 1);
				}));
				++count;
			}
		}
	}
	EXPECT_EQ(verifier.GetCounts(Kind::PacketEntities).m_Exact, count);
	EXPECT_FALSE(verifier.AnyDifferent());
}

// Payloads made by hand with one field in a form the encoder does not pick,
// or holding more than its value.
TEST_F(Verifier, FieldsInOtherFormsOrWithMoreThanTheirValue)
{
	const struct
	{
		const char* name;
		uint32_t property;
		std::function<void(BitIOWriter&)> value;
		size_t trailingBits;
		bool longIndex;
		Outcome expected;
		const char* value_text; // the detail's decoded value
	} cases[] = {
		{ "a quantised float that other raw values round to as well", FineQuantised,
			[](BitIOWriter& w) { w.WriteUBits((1u << 26) - 3, 26); }, 0, false, Outcome::SameValues, nullptr },
		{ "a coordinate with its sign on zero keeps it", CoordMP,
			[](BitIOWriter& w) {
				w.WriteUBits(0b101, 3); // in bounds, no integer, negative
				w.WriteUBits(0, 5);
			},
			0, false, Outcome::Exact, nullptr },
		{ "a zero coordinate with its in-bounds flag off", CoordMP,
			[](BitIOWriter& w) {
				w.WriteUBits(0b000, 3);
				w.WriteUBits(0, 5);
			},
			0, false, Outcome::SameValues, "0/0x00000000" },
		{ "a normal with its sign on a zero magnitude keeps it", Normal,
			[](BitIOWriter& w) {
				w.WriteUBits(1, 1);
				w.WriteUBits(0, 11);
			},
			0, false, Outcome::Exact, nullptr },
		{ "a string whose length says more than its text", Text,
			[](BitIOWriter& w) {
				w.WriteUBits(5, 9);
				w.WriteBytes("ab\0cd", 5);
			},
			0, false, Outcome::Different, "\"ab\" (length 5)" },
		{ "an array count below the maximum is coded again", Numbers,
			[](BitIOWriter& w) {
				w.WriteUBits(2, 3);
				w.WriteUBits(0xF, 4);
				w.WriteUBits(0x1, 4);
			},
			0, false, Outcome::Exact, nullptr },
		{ "a property index in a longer form than it needs", SignedInt, [](BitIOWriter& w) { w.WriteUBits(0x7F, 8); },
			0, true, Outcome::SameValues, "0" },
		{ "bits after the last field", SignedInt, [](BitIOWriter& w) { w.WriteUBits(0xFF, 8); }, 3,
			false, Outcome::Different, "3 bits" },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		EXPECT_EQ(OutcomeOf(Verify(Entering(c.property, c.value, c.trailingBits, c.longIndex))), c.expected);
		ASSERT_EQ(m_Details.size(), c.expected == Outcome::Exact ? 0u : 1u);
		if (c.value_text)
		{
			EXPECT_EQ(m_Details[0].m_Value, c.value_text);
		}
	}
}

// A message without records whose data holds bits: nothing is coded again,
// and the bits make it different (found by fuzzing: the empty coded form was
// copied from a null buffer).
TEST_F(Verifier, MessageWithoutRecordsButBitsIsDifferent)
{
	BitIOWriter w;
	w.WriteUBits(0x5, 3);
	auto message = std::make_shared<NetPacketEntitiesMessage>();
	message->m_Data = Payload(w);
	EXPECT_EQ(OutcomeOf(Verify(message)), Outcome::Different);
	ASSERT_EQ(m_Details.size(), 1u);
	EXPECT_EQ(m_Details[0].m_Value, "3 bits");
}

// The detail of a message names where it differs: command, tick, kind,
// entity, the property with its table and coding, the offset, the value and
// both bit forms.
TEST_F(Verifier, DetailLineNamesTheField)
{
	MessageVerifier verifier;
	verifier.SetCommand(12);
	m_World->m_Tick = 345;
	verifier.Verify(*m_World, *Entering(
								  SignedVarInt, [](BitIOWriter& w) { w.WriteUBits(0x03, 8); }, 0, true));
	ASSERT_EQ(verifier.GetDetails().size(), 1u);
	// The record's header takes 6 + 1 + 1 + 1 + 10 bits.
	EXPECT_EQ(MessageVerifier::DetailLine(verifier.GetDetails()[0]),
		"Verify: same values: command 12, tick 345, svc_PacketEntities, entity 1: property index increment, flag and "
		"UBitVar, at bit 19: value 2, recorded 11001000000, encoded 1000100");
	EXPECT_EQ(verifier.ReportLines().back(),
		"Verify: svc_PacketEntities 0 exact, 1 same values, 0 different; svc_TempEntities 0 exact, 0 same values, 0 "
		"different; svc_GameEvent 0 exact, 0 same values, 0 different");

	// Past the first 20, messages are only counted.
	for (int i = 0; i < 25; ++i)
		verifier.Verify(*m_World, *Entering(SignedInt, [](BitIOWriter& w) { w.WriteUBits(1, 8); }, 1));
	EXPECT_EQ(verifier.GetDetails().size(), MessageVerifier::MaxDetails);
	EXPECT_EQ(verifier.GetUndescribed(), 6u);
	EXPECT_TRUE(verifier.AnyDifferent());
	const auto lines = verifier.ReportLines();
	EXPECT_EQ(lines[lines.size() - 2], "Verify: 6 more messages not exact");
}

// Temp entities (with their delays and continuing records) and game events
// verify too; a game event whose key names repeat keeps one value of them.
TEST_F(Verifier, TempEntitiesAndGameEvents)
{
	MessageVerifier verifier;
	TempEntityRecord delayed = TempEntityRecord::Begin(0, { SetInt(SignedInt, -3) });
	delayed.m_Delay = 40;
	verifier.Verify(*m_World, *EntityBuilder::TempEntities(m_Classes,
								  { delayed, TempEntityRecord::Continue({ Set(CoordVector, BuiltValue::Vector(1, 2, 3)) }) }));
	EXPECT_EQ(verifier.GetCounts(Kind::TempEntities).m_Exact, 1u);

	m_World->m_GameEventDeclarations = { { 0, "first", {} },
		{ 7, "hurt",
			{ { "who", GameEventDataType::Short }, { "weapon", GameEventDataType::String },
				{ "amount", GameEventDataType::Float }, { "id", GameEventDataType::Long },
				{ "armor", GameEventDataType::Byte }, { "dead", GameEventDataType::Bool } } },
		{ 2, "twice", { { "x", GameEventDataType::Byte }, { "x", GameEventDataType::Byte } } },
		{ 3, "retyped", { { "y", GameEventDataType::Byte }, { "y", GameEventDataType::String } } } };
	const auto event = [](const std::function<void(BitIOWriter&)>& fill) {
		BitIOWriter w;
		fill(w);
		auto message = std::make_shared<NetGameEventMessage>();
		message->m_Data = Payload(w);
		return message;
	};
	verifier.Verify(*m_World, *event([](BitIOWriter& w) {
		w.WriteUBits(1, 9);
		w.WriteUBits(uint16_t(-2), 16);
		w.WriteString("knife");
		w.Write(2.5f, 32);
		w.WriteUBits(uint32_t(-70000), 32);
		w.WriteUBits(200, 8);
		w.WriteUBits(1, 1);
	}));
	EXPECT_EQ(verifier.GetCounts(Kind::GameEvent).m_Exact, 1u);
	verifier.Verify(*m_World, *event([](BitIOWriter& w) {
		w.WriteUBits(2, 9);
		w.WriteUBits(1, 8);
		w.WriteUBits(2, 8);
	}));
	EXPECT_EQ(verifier.GetCounts(Kind::GameEvent).m_Different, 1u);
	ASSERT_EQ(verifier.GetDetails().size(), 1u);
	EXPECT_EQ(verifier.GetDetails()[0].m_Field, "x");
	EXPECT_EQ(verifier.GetDetails()[0].m_Table, "twice");
	EXPECT_EQ(verifier.GetDetails()[0].m_Value, "1");

	// The kept value is of another type than the first key's.
	verifier.Verify(*m_World, *event([](BitIOWriter& w) {
		w.WriteUBits(3, 9);
		w.WriteUBits(1, 8);
		w.WriteString("y");
	}));
	EXPECT_EQ(verifier.GetCounts(Kind::GameEvent).m_Different, 2u);
	ASSERT_EQ(verifier.GetDetails().size(), 2u);
	EXPECT_EQ(verifier.GetDetails()[1].m_Field, "y");
	EXPECT_EQ(verifier.GetDetails()[1].m_Encoded, "(none)");
}
