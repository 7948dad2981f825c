#pragma once

#include <cstdint>
#include <span>

class BitIOWriter;
class PropertyValue;
class SendPropDefinition;
struct PropertyCoding;

// Writes property values in the codings PropertyCoding decodes, chosen from
// the same coding so that the two cannot disagree. A value decoded from a
// field is written back as that field's bits wherever the coding has one
// form per value; values that a coding cannot hold exactly come out as the
// nearest value it can. Values that no field of the coding can carry (a
// string of more than 511 bytes, more elements than the array holds, a type
// without a coding) raise std::invalid_argument.
class PropertyEncoder
{
public:
	// One value of the coding's type. An array writes all of its cells.
	static void Encode(BitIOWriter& writer, const PropertyCoding& coding, const PropertyValue& value);
	static void Encode(BitIOWriter& writer, const SendPropDefinition& definition, const PropertyValue& value);
	// An array value of the given elements: their count, then each element.
	static void EncodeArray(BitIOWriter& writer, const PropertyCoding& coding, std::span<const PropertyValue> elements);

	static void EncodeInt(BitIOWriter& writer, const PropertyCoding& coding, int32_t value);
	static void EncodeFloat(BitIOWriter& writer, const PropertyCoding& coding, float value);
	static void EncodeString(BitIOWriter& writer, const char* text);

	static void WriteBitNormal(BitIOWriter& writer, float value);
	static void WriteBitCoordMP(BitIOWriter& writer, float value, unsigned fractionBits);
	static void WriteBitCoordMPIntegral(BitIOWriter& writer, float value);

	// The variable-length unsigned field of index increments, in its
	// shortest form.
	static void WriteUBitVar(BitIOWriter& writer, uint32_t value);
};
