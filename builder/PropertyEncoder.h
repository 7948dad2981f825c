#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class BitIOWriter;
class SendPropDefinition;

namespace demobuilder
{
	// A property value in the form its definition's type takes: Int uses m_Int,
	// Float m_Floats[0], Vector and VectorXY the components, String m_String,
	// Array m_Elements (each in the form of the element definition).
	struct BuiltValue
	{
		int32_t m_Int = 0;
		std::array<float, 3> m_Floats{};
		std::string m_String;
		std::vector<BuiltValue> m_Elements;

		static BuiltValue Int(int32_t value);
		static BuiltValue Float(float value);
		static BuiltValue Vector(float x, float y, float z);
		static BuiltValue VectorXY(float x, float y);
		static BuiltValue String(std::string text);
		static BuiltValue Array(std::vector<BuiltValue> elements);
	};

	// Writes property values in the coding the library's value decoder reads,
	// chosen by the definition's type and flags the same way. Values that a
	// coding cannot hold exactly come out as the nearest value it can.
	class PropertyEncoder
	{
	public:
		static void Encode(BitIOWriter& writer, const SendPropDefinition& definition, const BuiltValue& value);
		static void EncodeInt(BitIOWriter& writer, const SendPropDefinition& definition, int32_t value);
		static void EncodeFloat(BitIOWriter& writer, const SendPropDefinition& definition, float value);

		static void WriteBitNormal(BitIOWriter& writer, float value);
		static void WriteBitCoordMP(BitIOWriter& writer, float value, unsigned fractionBits);
		static void WriteBitCoordMPIntegral(BitIOWriter& writer, float value);

		// The variable-length unsigned field entity deltas use for index
		// increments, in its shortest form.
		static void WriteUBitVar(BitIOWriter& writer, uint32_t value);
	};
}
