#pragma once

#include <cstdint>
#include <span>

class BitAppender;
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
//
// Writer is BitIOWriter or BitAppender.
class PropertyEncoder
{
public:
	// One value of the coding's type. An array writes all of its cells.
	template<typename Writer>
	static void Encode(Writer& writer, const PropertyCoding& coding, const PropertyValue& value);
	static void Encode(BitIOWriter& writer, const SendPropDefinition& definition, const PropertyValue& value);
	// An array value of the given elements: their count, then each element.
	template<typename Writer>
	static void EncodeArray(Writer& writer, const PropertyCoding& coding, std::span<const PropertyValue> elements);

	template<typename Writer>
	static void EncodeInt(Writer& writer, const PropertyCoding& coding, int32_t value);
	template<typename Writer>
	static void EncodeFloat(Writer& writer, const PropertyCoding& coding, float value);
	template<typename Writer>
	static void EncodeString(Writer& writer, const char* text);

	template<typename Writer>
	static void WriteBitNormal(Writer& writer, float value);
	template<typename Writer>
	static void WriteBitCoordMP(Writer& writer, float value, unsigned fractionBits);
	template<typename Writer>
	static void WriteBitCoordMPIntegral(Writer& writer, float value);

	// The variable-length unsigned field of index increments, in its
	// shortest form.
	template<typename Writer>
	static void WriteUBitVar(Writer& writer, uint32_t value);
};
