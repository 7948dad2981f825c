/*
 * Pins the bit-level decoding of networked property values: which bits a definition's type and
 * flags select, the exact value they yield, and when a cell counts as changed. The tests build a
 * definition with MakeProp, lay out the encoded bits by hand through small Fill functions, and run
 * DecodeValue on a reader over those bits. Most value tests go through Decode, which also checks
 * how many bits were taken; tests about change, reset and failure call DecodeValue themselves,
 * often repeatedly on one cell, because the result then depends on what the cell held before.
 * Signed integers are also encoded again and compared with the original bits.
 */
#include "DataTablesBuilder.h"
#include "DataTablesTestSupport.h"

#include "bitio/NotImplementedException.h"
#include "bitio/ParseException.h"
#include "datatables/PropertyEncoder.h"
#include "datatables/PropertyValue.h"
#include "datatables/SendPropDefinition.h"
#include "support/BitString.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <stdexcept>

using namespace demomend;

using namespace dttest;
using demobuilder::MakeProp;

namespace
{
	using F = SendPropFlags;
	using Fill = std::function<void(BitIOWriter&)>;

	// The value is binary 1011010, which fits in 7 bits and mixes ones and zeros, so a reader that
	// stops a bit early or late is unlikely to read it back intact.
	constexpr uint8_t Marker = 0x5A; // 7 bits written after each value

	// Expected floats are compared as bit patterns, so an error in the last place or a wrong sign
	// on zero shows up; comparing as floats would treat -0.0 and 0.0 as equal.
	uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
	float Float(uint32_t bits) { return std::bit_cast<float>(bits); }

	// Decodes one value followed by the marker; checks that the decoding
	// took exactly `consumed` bits.
	PropertyValue Decode(const SendPropDefinition& def, const Fill& fill, uint64_t consumed, bool* changed = nullptr)
	{
		BitIOReader reader = Written([&](BitIOWriter& w) {
			fill(w);
			w.Write(Marker, 7);
		});
		// The cell starts fresh for each call, so the flag passed back through `changed` is that
		// of a first decode. Tests of later decodes have to keep their own cell.
		PropertyValue value;
		const bool c = def.DecodeValue(reader, value);
		if (changed)
			*changed = c;
		// Must be checked before the marker is read, since that read moves the position on by 7
		// bits.
		EXPECT_EQ(reader.GetPosition().ToBits(), consumed);
		unsigned char marker = 0;
		reader.Read(marker, 7);
		EXPECT_EQ(marker, Marker);
		return value;
	}

	// Fields of the multiplayer coordinate layouts.
	Fill CoordMP(bool inBounds, bool hasInt, bool sign, unsigned integer, unsigned fraction, unsigned fractionBits)
	{
		// Captures by value because the returned function runs after CoordMP has returned. The
		// integer is sent as one less than its magnitude and the fraction as a numerator over
		// 2^fractionBits: integer 9, fraction 3 in 3 bits and a set sign give -(10 + 3/8) =
		// -10.375.
		return [=](BitIOWriter& w) {
			w.Write(inBounds, 1);
			w.Write(hasInt, 1);
			w.Write(sign, 1);
			// Without an integer the field is absent, not zero, so the value is 3 flag bits plus
			// the fraction: 8 bits with a 5-bit fraction, against 19 in bounds and 22 out of
			// bounds.
			if (hasInt)
				w.Write(integer, inBounds ? 11 : 14);
			w.Write(fraction, fractionBits);
		};
	}

	// A sign bit and 11 bits of magnitude in steps of 1/2047, so 2047 stands for exactly 1.0 and
	// the whole field takes 12 bits.
	Fill Normal(bool sign, unsigned magnitude)
	{
		return [=](BitIOWriter& w) {
			w.Write(sign, 1);
			w.Write(magnitude, 11);
		};
	}

	// The lowest bit of the value goes out first. For a CoordMPIntegral value, bit 0 is therefore
	// the in-bounds flag, bit 1 the integer flag, bit 2 the sign, and the integer begins at bit 3.
	Fill Raw(uint64_t value, unsigned bits)
	{
		return [=](BitIOWriter& w) { w.WriteUBits(value, bits); };
	}

	// Checks the exact text as well as the type. Classes derived from E are accepted too, while an
	// unrelated exception passes through and fails the test in GoogleTest. FAIL returns from the
	// function, which is why this must return void.
	template<typename E>
	void ExpectThrow(const std::function<void()>& f, const char* message)
	{
		try
		{
			f();
			FAIL() << "no exception";
		}
		catch (const E& e)
		{
			EXPECT_STREQ(e.what(), message);
		}
	}
}

// Unsigned fields are stored in a signed 32-bit value, so 0xFFFFFFFE reads back as -2. Varints
// carry 7 bits a byte, lowest group first: 0x02AC is the bytes AC 02, giving 0x2C + (2 << 7) = 44
// + 256 = 300. The definition's bit count plays no part for a varint, as the 7-bit case that
// consumes 8 shows. A fixed width of zero is valid and gives 0 without reading.
TEST(PropertyValueCodec, Integers)
{
	const struct
	{
		const char* name;
		SendPropFlags flags;
		uint8_t bits;
		Fill fill;
		uint64_t consumed;
		int32_t expected;
	} cases[] = {
		{ "unsigned 8 bits", F::Unsigned, 8, Raw(0xFF, 8), 8, 255 },
		{ "unsigned 32 bits", F::Unsigned, 32, Raw(0xFFFFFFFE, 32), 32, -2 },
		{ "zero bits", F::None, 0, Raw(0, 0), 0, 0 },
		{ "unsigned varint", F::VarInt | F::Unsigned, 7, Raw(0x7F, 8), 8, 127 },
		{ "two-byte unsigned varint", F::VarInt | F::Unsigned, 0, Raw(0x02AC, 16), 16, 300 },
		{ "five-byte unsigned varint", F::VarInt | F::Unsigned, 0, Raw(0x0FFFFFFFFFull, 40), 40, -1 },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		auto def = MakeProp(SendPropType::Int, "i", c.flags, c.bits);
		EXPECT_EQ(Decode(*def, c.fill, c.consumed).GetInt(), c.expected);
	}
}

// Signed integers as recorded: fixed widths sign-extended from their top bit,
// varints zigzag-coded. The bits are written out here, and the encoder has to
// give them back.
TEST(PropertyValueCodec, SignedIntegersDecodeAndEncodeBack)
{
	// In a fixed width the top bit is the sign: 0x10 in 5 bits is 16 - 32 = -16. For varints, even
	// codes n mean n/2 and odd ones -(n+1)/2: 0x01FA is the bytes FA 01, which join to 122 + 128 =
	// 250 and decode to 125. INT32_MIN takes the largest code, 0xFFFFFFFF, spread over five bytes.
	const struct
	{
		SendPropFlags flags;
		uint8_t bits;
		uint64_t raw;      // the field, least significant bit first
		unsigned rawBits;
		int32_t expected;
	} cases[] = {
		{ F::None, 1, 0x1, 1, -1 },
		{ F::None, 1, 0x0, 1, 0 },
		{ F::None, 5, 0x1F, 5, -1 },
		{ F::None, 5, 0x10, 5, -16 },
		{ F::None, 5, 0x00, 5, 0 },
		{ F::None, 5, 0x0F, 5, 15 },
		{ F::None, 8, 0xFF, 8, -1 },
		{ F::None, 8, 0x80, 8, -128 },
		{ F::None, 8, 0x00, 8, 0 },
		{ F::None, 8, 0x7F, 8, 127 },
		{ F::None, 13, 0x1FFF, 13, -1 },
		{ F::None, 13, 0x1000, 13, -4096 },
		{ F::None, 13, 0x1FFE, 13, -2 },
		{ F::None, 13, 0x0FFF, 13, 4095 },
		{ F::None, 17, 0x1FFFF, 17, -1 },
		{ F::None, 17, 0x10000, 17, -65536 },
		{ F::None, 17, 0x00000, 17, 0 },
		{ F::None, 17, 0x0FFFF, 17, 65535 },
		{ F::None, 32, 0xFFFFFFFF, 32, -1 },
		{ F::None, 32, 0x80000000, 32, INT32_MIN },
		{ F::None, 32, 0x00000000, 32, 0 },
		{ F::None, 32, 0x7FFFFFFF, 32, INT32_MAX },
		// Varint bytes, the first one lowest.
		{ F::VarInt, 0, 0x01, 8, -1 },
		{ F::VarInt, 0, 0x02, 8, 1 },
		{ F::VarInt, 0, 0x00, 8, 0 },
		{ F::VarInt, 0, 0x01FA, 16, 125 },
		{ F::VarInt, 0, 0x0FFFFFFFFFull, 40, INT32_MIN },
		{ F::VarInt, 0, 0x0FFFFFFFFEull, 40, INT32_MAX },
		{ F::VarInt, 0, 0x0FFFFFFFFDull, 40, -INT32_MAX },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << (HasFlag(c.flags, F::VarInt) ? "varint" : "fixed") << " "
										<< unsigned(c.bits) << " bits, " << c.expected);
		auto def = MakeProp(SendPropType::Int, "i", c.flags, c.bits);
		const PropertyValue value = Decode(*def, Raw(c.raw, c.rawBits), c.rawBits);
		EXPECT_EQ(value.GetInt(), c.expected);

		// The hand-written field serves as the reference, so a matching mistake in decoder and
		// encoder cannot cancel out, as it could if the test only went from value to bits and
		// back.
		BitIOWriter recorded, encoded;
		recorded.WriteUBits(c.raw, c.rawBits);
		PropertyEncoder::Encode(encoded, *def, value);
		EXPECT_EQ(BitString(encoded), BitString(recorded));
	}
}

// Every float coding and the order in which the flags select them; the
// quantised results are the exact single-precision values of the stated
// arithmetic (double quotient rounded to float, then difference, product and
// sum in float), which differ in the last place from other orders.
TEST(PropertyValueCodec, Floats)
{
	// This is 1/2047 rounded to single precision, the step of a normal's magnitude, given as a
	// pattern so that the expected value does not depend on a division in the test.
	const float inv2047 = Float(0x3A001002);
	// A quantised value is low + raw / (2^bits - 1) * (high - low). Raw 128 in 11 bits over -4096
	// to 4096 gives 128/2047 * 8192, about 512.25, hence -3583.75 or 0xC55FFC00. Rows that combine
	// flags fix the precedence: Coord, then CoordMPLowPrecision, CoordMP, CoordMPIntegral, NoScale
	// and Normal. Their consumed counts matter as much as their values, since a wrong choice would
	// usually take another width, such as 32 bits instead of 2.
	const struct
	{
		const char* name;
		SendPropFlags flags;
		uint8_t bits;
		float low, high;
		Fill fill;
		// For Coord this varies with the value: two flags alone for 0.0, then a sign, 14 integer
		// bits and 5 fraction bits as needed. That makes 8 bits for -0.5, 17 for 3.0 and 22 for
		// 1.5.
		uint64_t consumed;
		uint32_t expected; // bit pattern
	} cases[] = {
		{ "quantised top", F::None, 8, 0, 255, Raw(255, 8), 8, Bits(255.0f) },
		{ "quantised bottom", F::None, 8, 0, 255, Raw(0, 8), 8, Bits(0.0f) },
		{ "quantised middle", F::None, 8, 0, 255, Raw(128, 8), 8, Bits(128.0f) },
		{ "quantised, double quotient", F::None, 11, -4096, 4096, Raw(128, 11), 11, 0xC55FFC00 },
		{ "quantised, separate product and sum", F::None, 13, -0.1f, 25.3f, Raw(9, 13), 13, 0xBD93A49E },
		{ "quantised 17 bits", F::None, 17, 0, 1000, Raw(129, 17), 17, 0x3F7BF47F },
		{ "quantised 31 bits", F::None, 31, 0, 1, Raw(0x7FFFFFFF, 31), 31, Bits(1.0f) },
		{ "no scale", F::NoScale, 32, 0, 0, Raw(Bits(3.14159f), 32), 32, Bits(3.14159f) },
		{ "normal, negative one", F::Normal, 0, 0, 0, Normal(true, 2047), 12, Bits(-1.0f) },
		{ "normal, small", F::Normal, 0, 0, 0, Normal(false, 5), 12, 0x3B201402 },
		{ "normal", F::Normal, 0, 0, 0, Normal(false, 1), 12, Bits(inv2047) },
		{ "coord mp", F::CoordMP, 0, 0, 0, CoordMP(true, true, false, 0, 16, 5), 19, Bits(1.5f) },
		{ "coord mp, no integer", F::CoordMP, 0, 0, 0, CoordMP(true, false, false, 0, 0, 5), 8, Bits(0.0f) },
		{ "coord mp, fraction only", F::CoordMP, 0, 0, 0, CoordMP(true, false, true, 0, 8, 5), 8, Bits(-0.25f) },
		{ "coord mp, out of bounds", F::CoordMP, 0, 0, 0, CoordMP(false, true, false, 3000, 1, 5), 22,
			Bits(3001.03125f) },
		{ "coord mp low precision", F::CoordMPLowPrecision, 0, 0, 0, CoordMP(true, true, true, 9, 3, 3), 17,
			Bits(-10.375f) },
		{ "coord mp integral, none", F::CoordMPIntegral, 0, 0, 0, Raw(0b01, 2), 2, Bits(0.0f) },
		{ "coord mp integral", F::CoordMPIntegral, 0, 0, 0, Raw(0b1 | 0b10 | 0b100 | (41 << 3), 14), 14,
			Bits(-42.0f) },
		{ "coord mp integral, out of bounds", F::CoordMPIntegral, 0, 0, 0, Raw(0b10 | (4095u << 3), 17), 17,
			Bits(4096.0f) },
		{ "coord", F::Coord, 0, 0, 0, [](BitIOWriter& w) { w.WriteBitCoord(1.5f); }, 22, Bits(1.5f) },
		{ "coord with no scale reads a coordinate, not 32 bits", F::Coord | F::NoScale, 32, 0, 0,
			[](BitIOWriter& w) { w.WriteBitCoord(-0.5f); }, 8, Bits(-0.5f) },
		{ "coord zero", F::Coord | F::NoScale, 32, 0, 0, [](BitIOWriter& w) { w.WriteBitCoord(0.0f); }, 2,
			Bits(0.0f) },
		{ "coord before the multiplayer coordinates", F::Coord | F::CoordMP | F::CoordMPLowPrecision, 0, 0, 0,
			[](BitIOWriter& w) { w.WriteBitCoord(3.0f); }, 17, Bits(3.0f) },
		{ "low precision before coord mp", F::CoordMP | F::CoordMPLowPrecision, 0, 0, 0,
			CoordMP(true, true, false, 1, 4, 3), 17, Bits(2.5f) },
		{ "coord mp before integral and no scale", F::CoordMP | F::CoordMPIntegral | F::NoScale, 32, 0, 0,
			CoordMP(true, false, false, 0, 1, 5), 8, Bits(0.03125f) },
		{ "integral before no scale", F::CoordMPIntegral | F::NoScale, 32, 0, 0, Raw(0, 2), 2, Bits(0.0f) },
		{ "no scale before normal", F::NoScale | F::Normal, 32, 0, 0, Raw(Bits(-7.0f), 32), 32, Bits(-7.0f) },
		{ "rounding flags play no part", F::RoundDown | F::RoundUp | F::Unsigned, 8, 0, 255, Raw(128, 8), 8,
			Bits(128.0f) },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		auto def = MakeProp(SendPropType::Float, "f", c.flags, c.bits, c.low, c.high);
		EXPECT_EQ(Bits(Decode(*def, c.fill, c.consumed).GetFloat()), c.expected);
	}
}

TEST(PropertyValueCodec, Vectors)
{
	const float k = Float(0x3A001002);
	// A normal vector's z: sqrt(1 - (x*x + y*y)) in single precision.
	auto quantised = MakeProp(SendPropType::Vector, "v", F::None, 8, 0, 255);
	// Each component is quantised on its own with the same range and width, so three 8-bit fields
	// make 24 bits. The range 0 to 255 over 255 steps makes every raw value decode to itself.
	PropertyValue v = Decode(*quantised, [](BitIOWriter& w) { w.Write(1, 8); w.Write(2, 8); w.Write(3, 8); }, 24);
	EXPECT_EQ(v.GetVector(), (std::array<float, 3>{ 1.0f, 2.0f, 3.0f }));

	// Only x and y are sent in full, at 12 bits each; z is rebuilt from them and a single sign
	// bit, 25 bits in all. For raw 1800 and 1200, x*x + y*y is about 1.12, so z becomes zero, and
	// with its sign bit set the expected pattern is 0x80000000, negative zero.
	const struct
	{
		const char* name;
		unsigned x, y;
		bool zNegative;
		std::array<uint32_t, 3> expected;
	} normals[] = {
		{ "x only", 1023, 0, false, { Bits(1023 * k), 0, 0x3F5DBD14 } },
		{ "x and y, z negated", 1500, 700, true, { 0x3F3B9773, 0x3EAF15E3, 0x3F169AB4 | 0x80000000u } },
		// Where x and y reach or pass the unit circle z is 0, negated by
		// its sign bit, never the root of a negative number.
		{ "on the circle", 2047, 0, false, { 0x3F800000, 0, 0 } },
		{ "beyond the circle", 2047, 2047, false, { 0x3F800000, 0x3F800000, 0 } },
		{ "beyond the circle, z negated", 1800, 1200, true, { Bits(1800 * k), Bits(1200 * k), 0x80000000u } },
	};
	auto normal = MakeProp(SendPropType::Vector, "n", F::Normal, 0);
	for (const auto& c : normals)
	{
		SCOPED_TRACE(c.name);
		PropertyValue n = Decode(*normal, [&](BitIOWriter& w) {
			Normal(false, c.x)(w);
			Normal(false, c.y)(w);
			w.Write(c.zNegative, 1);
		}, 25);
		EXPECT_EQ(Bits(n.GetComponent(0)), c.expected[0]);
		EXPECT_EQ(Bits(n.GetComponent(1)), c.expected[1]);
		// A float comparison would accept either zero here, so the sign of a clamped z is only
		// tested because the bits are compared.
		EXPECT_EQ(Bits(n.GetComponent(2)), c.expected[2]);
	}

	// Coord vectors (Coord | NoScale, as effect origins are coded) read three
	// coordinates.
	auto coord = MakeProp(SendPropType::Vector, "o", F::Coord | F::NoScale, 0);
	PropertyValue o = Decode(*coord, [](BitIOWriter& w) {
		w.WriteBitCoord(1.5f);
		w.WriteBitCoord(-2.0f);
		w.WriteBitCoord(0.0f);
	}, 22 + 17 + 2);
	EXPECT_EQ(o.GetVector(), (std::array<float, 3>{ 1.5f, -2.0f, 0.0f }));

	auto xy = MakeProp(SendPropType::VectorXY, "xy", F::CoordMPIntegral, 0);
	// A VectorXY takes two components and no z. The first is in bounds with integer 4, sent one
	// less than its magnitude, so it decodes to 5; the second has no integer and ends after 2 bits
	// without a sign, which makes 14 + 2 = 16.
	PropertyValue p = Decode(*xy, [](BitIOWriter& w) { Raw(0b011 | (4 << 3), 14)(w); Raw(0b00, 2)(w); }, 16);
	EXPECT_EQ(p.GetComponent(0), 5.0f);
	EXPECT_EQ(p.GetComponent(1), 0.0f);
}

TEST(PropertyValueCodec, ChangeRules)
{
	// Decodes into the caller's cell without clearing it, so each result tells whether the new
	// value differs from what the previous call left there. The order of the checks below
	// therefore matters.
	const auto decodeInto = [](const SendPropDefinition& def, PropertyValue& cell, const Fill& fill) {
		BitIOReader reader = Written(fill);
		return def.DecodeValue(reader, cell);
	};
	// A quiet NaN. It compares unequal even to itself, so a cell holding it reports a change when
	// the same bits arrive again, and also when an ordinary number replaces it.
	const float nanValue = Float(0xFFC00000);

	auto i = MakeProp(SendPropType::Int, "i", F::None, 4);
	PropertyValue ci;
	EXPECT_FALSE(decodeInto(*i, ci, Raw(0, 4))); // zero cell, zero value
	EXPECT_TRUE(decodeInto(*i, ci, Raw(5, 4)));
	EXPECT_FALSE(decodeInto(*i, ci, Raw(5, 4)));

	auto f = MakeProp(SendPropType::Float, "f", F::NoScale, 32);
	PropertyValue cf;
	EXPECT_FALSE(decodeInto(*f, cf, Raw(0, 32)));
	EXPECT_TRUE(decodeInto(*f, cf, Raw(Bits(2.0f), 32)));
	EXPECT_FALSE(decodeInto(*f, cf, Raw(Bits(2.0f), 32)));
	EXPECT_FALSE(decodeInto(*f, cf, Raw(Bits(2.0f), 32)));
	EXPECT_TRUE(decodeInto(*f, cf, Raw(Bits(nanValue), 32)));
	EXPECT_TRUE(decodeInto(*f, cf, Raw(Bits(nanValue), 32))); // NaN changes every time
	EXPECT_TRUE(decodeInto(*f, cf, Raw(Bits(2.0f), 32)));

	auto v = MakeProp(SendPropType::Vector, "v", F::NoScale, 32);
	PropertyValue cv;
	const auto vec = [](float x, float y, float z) {
		return [=](BitIOWriter& w) { w.Write(x, 32); w.Write(y, 32); w.Write(z, 32); };
	};
	EXPECT_FALSE(decodeInto(*v, cv, vec(0, 0, 0)));
	EXPECT_TRUE(decodeInto(*v, cv, vec(0, 0, 1)));
	EXPECT_FALSE(decodeInto(*v, cv, vec(0, 0, 1)));
	// One NaN component is enough to make the whole vector count as changed each time, though the
	// other two stay the same.
	EXPECT_TRUE(decodeInto(*v, cv, vec(0, nanValue, 1)));
	EXPECT_TRUE(decodeInto(*v, cv, vec(0, nanValue, 1)));

	auto xy = MakeProp(SendPropType::VectorXY, "xy", F::NoScale, 32);
	PropertyValue cxy;
	// The helper writes three floats, but this type takes only the first two; the third is left in
	// the reader and has no effect on the result.
	EXPECT_FALSE(decodeInto(*xy, cxy, vec(0, 0, 0)));
	EXPECT_TRUE(decodeInto(*xy, cxy, vec(0, 3, 0)));
	EXPECT_FALSE(decodeInto(*xy, cxy, vec(0, 3, 0)));
}

TEST(PropertyValueCodec, Strings)
{
	// A 9-bit byte count followed by the bytes, without a terminator, so 511 is the longest text
	// that can be sent. The string is captured by value because callers pass temporaries that are
	// gone when the function runs.
	const auto text = [](const std::string& s) {
		return [=](BitIOWriter& w) {
			w.Write(static_cast<uint32_t>(s.size()), 9);
			w.WriteBytes(s.data(), s.size());
		};
	};
	auto def = MakeProp(SendPropType::String, "s");
	PropertyValue cell;
	EXPECT_STREQ(cell.GetString(), "");

	// Strings differ from numbers here: an empty string decoded into a fresh cell is a change,
	// whereas a zero is not. Only the second empty string goes unreported.
	const struct
	{
		std::string text;
		bool changed;
	} steps[] = {
		{ "", true }, // the first decode always changes
		{ "", false },
		{ "abcdef", true },
		{ "abcdef", false },
		{ "ab", true },
		{ std::string(511, 'x'), true },
	};
	for (const auto& step : steps)
	{
		BitIOReader reader = Written(text(step.text));
		EXPECT_EQ(def->DecodeValue(reader, cell), step.changed) << step.text.size();
		EXPECT_EQ(reader.RemainingBits(), 0u);
		EXPECT_EQ(cell.GetString(), step.text);
	}

	// Bytes after the new terminator keep what they held.
	PropertyValue kept;
	BitIOReader first = Written(text("abcdef"));
	def->DecodeValue(first, kept);
	BitIOReader second = Written(text("ab"));
	def->DecodeValue(second, kept);
	EXPECT_STREQ(kept.GetString(), "ab");
	// After the shorter text the buffer holds a, b, a zero, then d, e, f from before. Index 3 is
	// the first byte past the new terminator.
	EXPECT_STREQ(kept.GetString() + 3, "def");

	// Zero bytes inside the data end the text.
	BitIOReader inner = Written(text(std::string("a\0b", 3)));
	PropertyValue zero;
	def->DecodeValue(inner, zero);
	EXPECT_STREQ(zero.GetString(), "a");
	EXPECT_EQ(inner.RemainingBits(), 0u);
}

TEST(PropertyValueCodec, Arrays)
{
	auto element = MakeProp(SendPropType::Int, "e", F::Unsigned, 4);
	auto def = MakeProp(SendPropType::Array, "a");
	// The count field is as wide as the maximum itself needs: 3 bits for 5, 2 bits for 2 or 3, and
	// 7 bits for 100. Each count written in these tests has to match that width.
	def->m_ArrayElements = 5; // 3-bit count
	def->m_ArrayElement = element;
	const auto items = [](std::vector<unsigned> values, unsigned countBits = 3) {
		return [=](BitIOWriter& w) {
			w.Write(static_cast<uint32_t>(values.size()), countBits);
			for (unsigned v : values)
				w.Write(v, 4);
		};
	};

	PropertyValue cell;
	EXPECT_TRUE(cell.GetArray().empty());
	bool changed;
	PropertyValue empty = Decode(*def, items({}), 3, &changed);
	EXPECT_TRUE(changed); // created, even with no element
	EXPECT_TRUE(empty.GetArray().empty()); // the count sent is the length
	// Storage is sized for the maximum of 5 while GetArray shows only the elements sent, so the
	// two lengths must not be confused.
	EXPECT_EQ(empty.GetArrayStorage().size(), 5u);

	// The value is the elements the last update sent; a change of the count
	// alone is a change.
	const struct
	{
		std::vector<unsigned> values;
		bool changed;
		std::vector<int32_t> cells;
	} steps[] = {
		{ { 1, 2, 3 }, true, { 1, 2, 3 } },
		{ { 1, 2, 3 }, false, { 1, 2, 3 } },
		{ { 9 }, true, { 9 } },
		{ { 9, 2 }, true, { 9, 2 } },
		{ { 9, 2, 3, 4, 5 }, true, { 9, 2, 3, 4, 5 } },
		{ {}, true, {} },
	};
	for (const auto& step : steps)
	{
		BitIOReader reader = Written(items(step.values));
		EXPECT_EQ(def->DecodeValue(reader, cell), step.changed);
		EXPECT_EQ(reader.RemainingBits(), 0u);
		std::vector<int32_t> cells;
		for (const PropertyValue& c : cell.GetArray())
			cells.push_back(c.GetInt());
		EXPECT_EQ(cells, step.cells);
	}
	// A copy has the same length.
	BitIOReader two = Written(items({ 6, 7 }));
	def->DecodeValue(two, cell);
	const PropertyValue copied = cell;
	ASSERT_EQ(copied.GetArray().size(), 2u);
	EXPECT_EQ(copied.GetArray()[1].GetInt(), 7);

	// Counts above the maximum, a missing element and arrays of arrays are
	// malformed.
	BitIOReader tooMany = Written(items({ 1, 1, 1, 1, 1, 1 }));
	EXPECT_THROW(def->DecodeValue(tooMany, cell), ParseException);
	auto noElement = MakeProp(SendPropType::Array, "a");
	noElement->m_ArrayElements = 3;
	// A count of zero shows that the definition itself is rejected, even when there is no element
	// to decode. The nested array below is tested the same way.
	BitIOReader r1 = Written(items({}, 2));
	PropertyValue c1;
	EXPECT_THROW(noElement->DecodeValue(r1, c1), ParseException);
	auto nested = MakeProp(SendPropType::Array, "outer");
	nested->m_ArrayElements = 3;
	nested->m_ArrayElement = def;
	BitIOReader r2 = Written(items({}, 2));
	EXPECT_THROW(nested->DecodeValue(r2, c1), ParseException);

	// Arrays of strings: every element owns its buffer.
	auto strings = MakeProp(SendPropType::Array, "names");
	strings->m_ArrayElements = 2;
	strings->m_ArrayElement = MakeProp(SendPropType::String, "name");
	PropertyValue names = Decode(*strings, [](BitIOWriter& w) {
		w.Write(2, 2);
		w.Write(2, 9);
		w.WriteBytes("hi", 2);
		w.Write(0, 9);
	}, 2 + 9 + 16 + 9);
	ASSERT_EQ(names.GetArray().size(), 2u);
	EXPECT_STREQ(names.GetArray()[0].GetString(), "hi");
	// The second string has length 0, yet its element must still be of string storage, not left as
	// an unset value.
	EXPECT_EQ(names.GetArray()[1].GetStorage(), PropertyValue::Storage::String);

	// Copies are deep.
	PropertyValue copy = names;
	EXPECT_NE(copy.GetArray().data(), names.GetArray().data());
	EXPECT_NE(copy.GetArray()[0].GetString(), names.GetArray()[0].GetString());
	EXPECT_STREQ(copy.GetArray()[0].GetString(), "hi");
	PropertyValue moved = std::move(copy);
	EXPECT_STREQ(moved.GetArray()[0].GetString(), "hi");
	// Moving leaves the source in a definite empty state, which callers can test; it does not keep
	// a second reference to the array.
	EXPECT_EQ(copy.GetStorage(), PropertyValue::Storage::None);

	// Resetting for a baseline: strings are emptied in place, other arrays
	// released, scalars kept.
	const char* buffer = names.GetArray()[0].GetString();
	strings->ResetValue(names);
	EXPECT_EQ(names.GetArray()[0].GetString(), buffer);
	EXPECT_STREQ(buffer, "");
	def->ResetValue(cell);
	EXPECT_TRUE(cell.GetArray().empty());
	BitIOReader again = Written(items({}));
	// An empty array counts as a change again because the reset put the cell back in its state
	// before any decode. Had it only set the length to zero, this would report no change.
	EXPECT_TRUE(def->DecodeValue(again, cell));
	PropertyValue scalar;
	scalar.SetInt(7);
	element->ResetValue(scalar);
	EXPECT_EQ(scalar.GetInt(), 7);
}

TEST(PropertyValueCodec, MalformedDefinitionsFailWhenDecoded)
{
	// Quantising divides by 2^bits - 1, which is 0 for a width of 0, and 31 bits is the widest
	// case accepted in Floats. Integers may have 0 to 32 bits, so 33 is the first width too large.
	const struct
	{
		const char* name;
		SendPropType type;
		SendPropFlags flags;
		uint8_t bits;
	} cases[] = {
		{ "quantised float of 0 bits", SendPropType::Float, F::None, 0 },
		{ "quantised float of 32 bits", SendPropType::Float, F::None, 32 },
		{ "quantised float of 100 bits", SendPropType::Float, F::None, 100 },
		{ "quantised vector of 0 bits", SendPropType::Vector, F::None, 0 },
		{ "integer of 33 bits", SendPropType::Int, F::None, 33 },
		{ "integer without a bit count", SendPropType::Int, F::Unsigned, 255 },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		auto def = MakeProp(c.type, "p", c.flags, c.bits);
		// With 64 bits available, the cases of 0, 32 and 33 bits cannot fail for lack of data, so
		// the exception comes from the definition.
		BitIOReader reader = Written([](BitIOWriter& w) { w.Write(uint64_t(0), 64); });
		PropertyValue cell;
		EXPECT_THROW(def->DecodeValue(reader, cell), ParseException);
	}

	// These type values have no decoding of their own. Building the definition succeeds and the
	// error comes only when a value is decoded.
	for (uint8_t type : { 6, 7, 31 })
	{
		auto def = MakeProp(static_cast<SendPropType>(type), "p");
		BitIOReader reader = Written([](BitIOWriter& w) { w.Write(uint64_t(0), 64); });
		PropertyValue cell;
		ExpectThrow<std::runtime_error>([&] { def->DecodeValue(reader, cell); },
			"Unexpected SendPropType during decoding");
	}

	// Out-of-bounds coordinates below 2048.
	for (SendPropFlags flags : { F::CoordMP, F::CoordMPLowPrecision })
	{
		auto def = MakeProp(SendPropType::Float, "c", flags);
		// Integer 100 means 101, which would have fitted the 11-bit in-bounds form, so the 14-bit
		// form is refused. The low-precision layout has a 3-bit fraction, but the extra bits
		// written here do not matter because decoding throws.
		BitIOReader reader = Written(CoordMP(false, true, false, 100, 0, 5));
		PropertyValue cell;
		ExpectThrow<std::runtime_error>([&] { def->DecodeValue(reader, cell); }, "Something's fishy...");
	}
	auto integral = MakeProp(SendPropType::Float, "c", F::CoordMPIntegral);
	BitIOReader reader = Written(Raw(0b010 | (100u << 3), 17));
	PropertyValue cell;
	ExpectThrow<std::runtime_error>([&] { integral->DecodeValue(reader, cell); }, "Something's fishy...");
}

TEST(PropertyValueCodec, RunningOutOfBits)
{
	// Builds the expected text, which names the type of the failing read. That type shows which
	// step ran out, such as the flags of a coordinate (unsigned char) or its integer (unsigned
	// short).
	const auto message = [](const char* type) {
		return std::string("void __cdecl BitIOReader::Read<") + type + ",void>(" + type +
			" &,unsigned char): Attempted to read beyond the end";
	};
	auto strings = MakeProp(SendPropType::Array, "a");
	strings->m_ArrayElements = 100;
	strings->m_ArrayElement = MakeProp(SendPropType::String, "s");
	const struct
	{
		const char* name;
		std::shared_ptr<SendPropDefinition> def;
		// Chosen to end inside the field under test: 13 bits cover a coordinate's 3 flags but not
		// the 11-bit integer after them, 8 fall one short of a string's length, and 6 one short of
		// the 7-bit count for 100 elements.
		unsigned bits;
		std::string message;
	} cases[] = {
		{ "signed int", MakeProp(SendPropType::Int, "i", F::None, 12), 11, message("int") },
		{ "unsigned int", MakeProp(SendPropType::Int, "i", F::Unsigned, 12), 11, message("unsigned int") },
		{ "no scale float", MakeProp(SendPropType::Float, "f", F::NoScale), 31, message("float") },
		{ "coord mp flags", MakeProp(SendPropType::Float, "f", F::CoordMP), 2, message("unsigned char") },
		{ "coord mp integer", MakeProp(SendPropType::Float, "f", F::CoordMP), 13, message("unsigned short") },
		{ "normal magnitude", MakeProp(SendPropType::Float, "f", F::Normal), 5, message("unsigned short") },
		{ "string length", MakeProp(SendPropType::String, "s"), 8, message("unsigned short") },
		{ "array count", strings, 6, message("unsigned short") },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		// The two leading ones set the in-bounds and integer flags, without which the coordinate
		// would have no integer to run out in. SubReader then cuts the 32 written bits down to the
		// case's length.
		BitIOReader reader = Written([](BitIOWriter& w) { w.Write(0b11u, 2); w.Write(0u, 30); })
								 .SubReader(FromBits(0), FromBits(c.bits));
		PropertyValue cell;
		ExpectThrow<MalformedDemo>([&] { c.def->DecodeValue(reader, cell); }, c.message.c_str());
	}
}
