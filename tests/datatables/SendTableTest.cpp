/*
 * Tests read hand-written bits into SendPropDefinition and SendTable, check the members, then
 * write the object and compare the two bit strings. RawDef lays out the input without going
 * through WriteElement, so an error shared by ReadElement and WriteElement would still show.
 * ReadTable does the read for whole tables and also checks that no bit is left over. The remaining
 * tests cover the printed names of types and flags, the exception text for data that ends inside a
 * field, and the trace lines that depend on the print flags.
 */
#include "DataTablesBuilder.h"
#include "bitio/MalformedDemo.h"
#include "DataTablesTestSupport.h"
#include "support/ConsoleCapture.h"
#include "support/PrintFlagsGuard.h"

#include "datatables/SendPropDefinition.h"
#include "datatables/SendTable.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <sstream>
#include <stdexcept>

using namespace demomend;

using namespace dttest;

namespace
{
	std::string FlagText(uint32_t flags)
	{
		std::ostringstream os;
		os << static_cast<SendPropFlags>(flags);
		return os.str();
	}

	// One definition in its stream layout, written field by field.
	struct RawDef
	{
		// Stored in 5 bits, so values without a SendPropType name, such as 7, can be written too;
		// the trace test relies on that.
		uint8_t m_Type;
		std::string m_Name;
		uint32_t m_Flags;
		const char* m_Branch; // "table", "exclude", "array" or "range"
		std::string m_Text;   // referenced or excluded table
		// Written in 10 bits, so 1023 is the largest count that survives.
		uint32_t m_ArrayElements = 0;
		float m_Low = 0, m_High = 0;
		uint8_t m_Bits = 0;

		void Write(BitIOWriter& w) const
		{
			w.Write(m_Type, 5);
			w.WriteString(m_Name);
			w.Write(m_Flags, 16);
			const std::string branch = m_Branch;
			// Just the fields of the chosen branch reach the stream. A case may therefore carry
			// any m_Bits for a table, exclude or array definition without changing the expected
			// bits.
			if (branch == "table" || branch == "exclude")
				w.WriteString(m_Text);
			else if (branch == "array")
				w.Write(m_ArrayElements, 10);
			else
			{
				w.Write(m_Low, 32);
				w.Write(m_High, 32);
				w.Write(m_Bits, 7);
			}
		}
	};

	// The reader is taken by value, so the caller's position does not move. Leftover bits are a
	// failure here, which catches a field read too narrow even when the members look right.
	std::shared_ptr<SendTable> ReadTable(BitIOReader reader)
	{
		auto table = std::make_shared<SendTable>();
		table->ReadElement(reader);
		EXPECT_EQ(reader.RemainingBits(), 0u);
		return table;
	}
}

TEST(SendPropType, PrintedNames)
{
	const char* names[] = { "SendPropType::Int", "SendPropType::Float", "SendPropType::Vector",
		"SendPropType::VectorXY", "SendPropType::String", "SendPropType::Array", "SendPropType::Datatable" };
	for (uint8_t i = 0; i < 7; ++i)
	{
		std::ostringstream os;
		os << static_cast<SendPropType>(i);
		EXPECT_EQ(os.str(), names[i]);
	}
	// The value after the last named type throws while it is being printed, not when the enum is
	// made by the cast.
	std::ostringstream os;
	try
	{
		os << static_cast<SendPropType>(7);
		FAIL() << "no exception";
	}
	catch (const MalformedDemo& e)
	{
		EXPECT_STREQ(e.what(), "msg was not a valid SendPropType");
	}
}

TEST(SendPropFlags, TextForm)
{
	// Each name belongs to one bit, and names are joined in rising bit order: 0x0401 is bit 0
	// (Unsigned) and bit 10 (ChangesOften). In 0x10002 bit 16 is dropped and bit 1 leaves Coord.
	const struct
	{
		uint32_t flags;
		const char* text;
	} cases[] = {
		{ 0x0000, "None" },
		{ 0x0401, "Unsigned | ChangesOften" },
		{ 0x0020, "Normal/VarInt" },
		{ 0x10000, "None" }, // bits above 15 are never printed
		{ 0x10002, "Coord" },
		{ 0xE000, "CoordMP | CoordMPLowPrecision | CoordMPIntegral" },
		{ 0xFFFF, "Unsigned | Coord | NoScale | RoundDown | RoundUp | Normal/VarInt | Exclude | EncodeXYZE | "
				  "InsideArray | ProxyAlwaysYes | ChangesOften | IsVectorElement | Collapsible | CoordMP | "
				  "CoordMPLowPrecision | CoordMPIntegral" },
	};
	for (const auto& c : cases)
		EXPECT_EQ(FlagText(c.flags), c.text) << std::hex << c.flags;
}

// Each branch of the definition layout, with the NoScale bit-count rule in
// both directions: reading yields `readBits`, writing gives back `writtenBits`.
TEST(SendPropDefinition, LayoutBranchesAndBitCountRule)
{
	// A NoScale Float is read as 32 bits whatever was stored, and a NoScale Vector with Normal as
	// 96; both are written as 0. So "f5" goes in with 5, reads as 32 and comes back as 0, which is
	// not its input. A Vector with NoScale alone keeps its stored 10. The 255 rows are branches
	// that store no bit count.
	const struct
	{
		RawDef raw;
		uint8_t readBits;
		uint8_t writtenBits;
	} cases[] = {
		{ { 0, "i", 0x0001, "range", "", 0, 0.0f, 1.0f, 17 }, 17, 17 },
		{ { 1, "f", 0x0004, "range", "", 0, -1.0f, 1.0f, 0 }, 32, 0 },
		{ { 1, "f5", 0x0004, "range", "", 0, -1.0f, 1.0f, 5 }, 32, 0 },
		{ { 1, "q", 0x0000, "range", "", 0, 0.0f, 255.0f, 8 }, 8, 8 },
		{ { 2, "vn", 0x0024, "range", "", 0, 0.0f, 0.0f, 0 }, 96, 0 },
		{ { 2, "v", 0x0004, "range", "", 0, 0.0f, 0.0f, 10 }, 10, 10 },
		{ { 3, "xy", 0x0004, "range", "", 0, 0.0f, 0.0f, 0 }, 0, 0 },
		{ { 6, "dt", 0x0000, "table", "DT_Other" }, 255, 255 },
		{ { 6, "dtx", 0x0040, "table", "DT_Other" }, 255, 255 }, // Datatable with Exclude: the table branch
		{ { 0, "x", 0x0040, "exclude", "DT_Base" }, 255, 255 },
		{ { 5, "arr", 0x0000, "array", "", 37 }, 255, 255 },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.raw.m_Name);
		BitIOWriter input;
		c.raw.Write(input);

		SendPropDefinition def;
		BitIOReader reader = ReaderOver(input);
		def.ReadElement(reader);
		EXPECT_EQ(reader.RemainingBits(), 0u);
		EXPECT_EQ(static_cast<uint8_t>(def.m_Type), c.raw.m_Type);
		EXPECT_EQ(def.m_Name, c.raw.m_Name);
		EXPECT_EQ(static_cast<uint32_t>(def.m_Flags), c.raw.m_Flags);
		EXPECT_EQ(def.m_BitCount, c.readBits);
		const std::string branch = c.raw.m_Branch;
		if (branch == "table" || branch == "exclude")
			EXPECT_EQ(def.m_ExcludeName, c.raw.m_Text);
		else
			EXPECT_FALSE(def.m_ExcludeName);
		// The count keeps its all-ones value unless the array branch was read, so 0 stays distinct
		// from "not an array".
		EXPECT_EQ(def.m_ArrayElements, branch == "array" ? c.raw.m_ArrayElements : 0xFFFFFFFFu);
		if (branch == "range")
		{
			EXPECT_EQ(def.m_LowValue, c.raw.m_Low);
			EXPECT_EQ(def.m_HighValue, c.raw.m_High);
		}
		else
		{
			// These defaults are NaN, which never equals itself, so the bit patterns are compared
			// instead of the floats.
			EXPECT_EQ(std::bit_cast<uint32_t>(def.m_LowValue), 0xFFC00000u);
			EXPECT_EQ(std::bit_cast<uint32_t>(def.m_HighValue), 0xFFC00000u);
		}

		// The expected output is the input with just the bit count replaced. For "f5" that turns 5
		// into 0; for the plain Int it stays 17, and the output must equal the input exactly.
		RawDef expected = c.raw;
		expected.m_Bits = c.writtenBits;
		BitIOWriter expectedBits, written;
		expected.Write(expectedBits);
		def.WriteElement(written);
		EXPECT_EQ(BitString(written), BitString(expectedBits));
	}
}

TEST(SendPropDefinition, WritingReferenceWithoutNameFails)
{
	// The name to write comes from the linked table or from m_ExcludeName. With neither set, the
	// empty optional throws instead of an empty name being written.
	SendPropDefinition def;
	def.m_Type = SendPropType::Datatable;
	BitIOWriter writer;
	EXPECT_THROW(def.WriteElement(writer), std::bad_optional_access);

	// A linked reference writes the name of the table it refers to.
	auto table = std::make_shared<SendTable>();
	table->m_Name = "DT_Linked";
	// The link is weak, so the local table has to stay alive until the write below is done.
	def.m_DataTable = table;
	BitIOWriter linked;
	def.WriteElement(linked);
	BitIOReader reader = ReaderOver(linked);
	SendPropDefinition back;
	back.ReadElement(reader);
	// Reading one definition does not link it: the name lands in m_ExcludeName, and finding the
	// table is a later step of the data tables command.
	EXPECT_EQ(back.m_ExcludeName, "DT_Linked");
}

TEST(SendTable, EmptyTableLayout)
{
	BitIOWriter input;
	input.Write(1, 1);
	input.WriteString("DT_Empty");
	input.Write(0, 10);
	auto table = ReadTable(ReaderOver(input));
	EXPECT_TRUE(table->_unknown0);
	EXPECT_EQ(table->m_Name, "DT_Empty");
	EXPECT_TRUE(table->m_Properties.empty());

	BitIOWriter written;
	table->WriteElement(written);
	EXPECT_EQ(BitString(written), BitString(input));
	// One flag bit, eight characters with their terminator (72 bits) and the 10-bit count make 83
	// bits, with no padding after an empty list.
	EXPECT_EQ(written.EndPosition().ToBits(), 1u + 9 * 8 + 10);
}

// InsideArray definitions hang off the definition after them and are written
// back before it, so the table reproduces its input bit for bit. That holds
// as well for an Array without an element (the count only counts elements
// that exist), an element taken by a non-Array definition, and an element that
// ends the table.
TEST(SendTable, ArrayElementsRoundTrip)
{
	// 0x0100 is the InsideArray bit, the one that keeps a definition out of m_Properties.
	const RawDef element{ 0, "elem", 0x0100, "range", "", 0, 0.0f, 0.0f, 12 };
	const RawDef array{ 5, "arr", 0x0000, "array", "", 4 };
	const RawDef plain{ 0, "plain", 0x0000, "range", "", 0, 0.0f, 0.0f, 3 };
	// InsideArray with NoScale. The stored bit count must be 0 for the round trip, since a NoScale
	// Float is written back with 0 whatever it was read with.
	const RawDef floatElement{ 1, "felem", 0x0104, "range", "", 0, 0.0f, 0.0f, 0 };

	const struct
	{
		const char* name;
		std::vector<RawDef> defs;
		size_t properties; // entries of m_Properties after reading
	} cases[] = {
		{ "element then array", { plain, element, array }, 2 },
		{ "array without element", { array, plain }, 2 },
		{ "element taken by a plain definition", { element, plain, array }, 2 },
		{ "element ending the table", { plain, element }, 1 },
		{ "chained elements", { element, floatElement, array }, 1 },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		BitIOWriter input;
		input.Write(0, 1);
		input.WriteString("DT_Arrays");
		// The stored count includes the InsideArray definitions. In the first case it is 3 while
		// m_Properties holds 2, so the writer has to add the hanging elements to the size of the
		// list.
		input.Write(static_cast<uint32_t>(c.defs.size()), 10);
		for (const RawDef& def : c.defs)
			def.Write(input);

		auto table = ReadTable(ReaderOver(input));
		EXPECT_EQ(table->m_Properties.size(), c.properties);
		for (const auto& def : table->m_Properties)
			EXPECT_FALSE(def->HasFlag(SendPropFlags::InsideArray));

		BitIOWriter written;
		table->WriteElement(written);
		EXPECT_EQ(BitString(written), BitString(input));

		// Nothing keeps the definitions once the table is gone (an array
		// holding its element must not keep its table's definitions alive).
		std::vector<std::weak_ptr<SendPropDefinition>> held;
		// Weak pointers are gathered while the table lives, since its lists are gone after the
		// reset. A cycle of owning pointers between table, array and element would leave some of
		// them unexpired.
		for (const auto& def : table->m_Properties)
		{
			held.push_back(def);
			if (def->m_ArrayElement)
				held.push_back(def->m_ArrayElement);
		}
		// An element with no definition after it has nothing to hang off, so the table keeps it
		// here and m_Properties does not show it.
		if (table->m_TrailingElement)
			held.push_back(table->m_TrailingElement);
		table.reset();
		for (const auto& def : held)
			EXPECT_TRUE(def.expired());
	}

	// The array's element is the InsideArray definition right before it.
	BitIOWriter input;
	input.Write(0, 1);
	input.WriteString("DT_Arrays");
	input.Write(2, 10);
	element.Write(input);
	array.Write(input);
	auto table = ReadTable(ReaderOver(input));
	ASSERT_EQ(table->m_Properties.size(), 1u);
	const auto& arr = table->m_Properties[0];
	EXPECT_EQ(arr->m_Name, "arr");
	ASSERT_TRUE(arr->m_ArrayElement);
	EXPECT_EQ(arr->m_ArrayElement->m_Name, "elem");
	EXPECT_EQ(arr->m_ArrayElement->m_BitCount, 12);
	// An element knows its table as the array does, although it is not in the table's own list.
	EXPECT_EQ(arr->m_Table.lock(), table);
	EXPECT_EQ(arr->m_ArrayElement->m_Table.lock(), table);
}

TEST(SendTable, TruncatedDataNamesTheField)
{
	const struct
	{
		// The first case keeps 30 bits: 27 of table header and 3 of the 5 type bits. The second
		// keeps 52, which cover the type and the name "a" and then 4 of the 16 flag bits. The
		// message differs by the enum type of the field that ran out.
		unsigned keepBits;
		const char* message;
	} cases[] = {
		{ 1 + 16 + 10 + 3, "void __cdecl BitIOReader::Read<enum SendPropType,void>(enum SendPropType &,unsigned char): "
						   "Attempted to read beyond the end" },
		{ 1 + 16 + 10 + 5 + 16 + 4, "void __cdecl BitIOReader::Read<enum SendPropFlags,void>(enum SendPropFlags &,"
									"unsigned char): Attempted to read beyond the end" },
	};
	BitIOWriter input;
	input.Write(0, 1);
	input.WriteString("T");
	input.Write(1, 10);
	RawDef{ 0, "a", 0, "range", "", 0, 0, 0, 1 }.Write(input);
	for (const auto& c : cases)
	{
		// The window ends the data at an exact bit, which a cut at a whole byte could not do.
		BitIOReader reader = ReaderOver(input).SubReader(FromBits(0), FromBits(c.keepBits));
		SendTable table;
		try
		{
			table.ReadElement(reader);
			FAIL() << "no exception";
		}
		catch (const MalformedDemo& e)
		{
			EXPECT_STREQ(e.what(), c.message);
		}
	}
}

TEST(SendTable, Traces)
{
	BitIOWriter input;
	input.Write(0, 1);
	input.WriteString("DT_T");
	input.Write(2, 10);
	RawDef{ 0, "a", 0x0401, "range", "", 0, 0, 0, 4 }.Write(input);
	RawDef{ 7, "b", 0x0000, "range", "", 0, 0, 0, 4 }.Write(input);

	{
		// Without -P vars a type of 7 is read silently.
		PrintFlagsGuard flags({ .demo = true });
		ConsoleCapture capture;
		auto table = ReadTable(ReaderOver(input));
		EXPECT_EQ(static_cast<uint8_t>(table->m_Properties[1]->m_Type), 7);
		// The number in front is the bit position after the table: 1 + 40 + 10 bits of header and
		// two definitions of 108 bits each give 267.
		const std::string expected = std::to_string(input.EndPosition().ToBits()) + " Finished reading SendTable DT_T.\n";
		EXPECT_EQ(capture.Text(), expected);
	}
	{
		PrintFlagsGuard flags({ .demo = true, .vars = true });
		ConsoleCapture capture;
		SendTable table;
		BitIOReader reader = ReaderOver(input);
		// Under vars each value is printed as it is read, so the type 7 that was accepted above
		// now throws from its own trace line. The first definition has been read and traced by
		// then.
		EXPECT_THROW(table.ReadElement(reader), MalformedDemo);
		const std::string text = capture.Text();
		// A search that may match only at position 0 is a test for the start of the text.
		EXPECT_EQ(text.rfind("0 Reading SendTable...\n", 0), 0u) << text;
		EXPECT_NE(text.find(" Read SendPropDefinition::m_Type (5): SendPropType::Int\n"), std::string::npos);
		EXPECT_NE(text.find(" Read SendPropDefinition::m_Flags (16): Unsigned | ChangesOften\n"), std::string::npos);
		EXPECT_NE(text.find(" Read SendPropDefinition::m_BitCount (7): 4\n"), std::string::npos);
		EXPECT_NE(text.find(" Read propertyCount (10): 2\n"), std::string::npos);
		// The leading 1 is the position after the one-bit field, so trace lines show where a value
		// ended, not where it began.
		EXPECT_NE(text.find("1 Read _unknown0 (bool): false\n"), std::string::npos);
	}
}
