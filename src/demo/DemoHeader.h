#pragma once

#include "bitio/IStreamElement.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace demomend
{
// The fixed 1072-byte block at the start of every demo file. None of its
// values is interpreted: they are carried from input to output unchanged.
// The arrays are raw buffers, copied whole (bytes after a zero included), and
// the float is moved as its bit pattern.
class DemoHeader : public IStreamElement
{
public:
	static constexpr size_t TextSize = 260;
	static constexpr size_t Size = 1072;

	IStreamElement* CreateNew() const override;
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;

	// The fields by what they hold. Texts are read up to their first zero
	// byte, never past their field; set, they are cut to fit with a zero
	// byte after them and zero bytes up to the field's end.
	std::string_view Stamp() const { return Text(m_Stamp); }
	uint32_t DemoProtocol() const { return m_Value1; }
	uint32_t NetworkProtocol() const { return m_Value2; }
	// The server's name (or address), the client's, the map's and the game's
	// folder.
	std::string_view Server() const { return Text(m_Text1); }
	std::string_view Client() const { return Text(m_Text2); }
	std::string_view Map() const { return Text(m_Text3); }
	std::string_view GameFolder() const { return Text(m_Text4); }
	// Seconds, ticks and frames the recording plays for.
	float PlaybackTime() const { return m_FloatValue; }
	uint32_t PlaybackTicks() const { return m_Value3; }
	uint32_t PlaybackFrames() const { return m_Value4; }
	// Bytes from the end of the header to the type byte of the first
	// dem_synctick; 0 without one.
	uint32_t SignonLength() const { return m_Value5; }

	void SetStamp(std::string_view text) { SetText(m_Stamp, text); }
	void SetDemoProtocol(uint32_t value) { m_Value1 = value; }
	void SetNetworkProtocol(uint32_t value) { m_Value2 = value; }
	void SetServer(std::string_view text) { SetText(m_Text1, text); }
	void SetClient(std::string_view text) { SetText(m_Text2, text); }
	void SetMap(std::string_view text) { SetText(m_Text3, text); }
	void SetGameFolder(std::string_view text) { SetText(m_Text4, text); }
	void SetPlaybackTime(float seconds) { m_FloatValue = seconds; }
	void SetPlaybackTicks(uint32_t ticks) { m_Value3 = ticks; }
	void SetPlaybackFrames(uint32_t frames) { m_Value4 = frames; }
	void SetSignonLength(uint32_t bytes) { m_Value5 = bytes; }

	// The stored fields, in file order.
	std::array<char, 8> m_Stamp{};
	uint32_t m_Value1 = 0;
	uint32_t m_Value2 = 0;
	std::array<char, TextSize> m_Text1{};
	std::array<char, TextSize> m_Text2{};
	std::array<char, TextSize> m_Text3{};
	std::array<char, TextSize> m_Text4{};
	float m_FloatValue = 0;
	uint32_t m_Value3 = 0;
	uint32_t m_Value4 = 0;
	uint32_t m_Value5 = 0;

	// Where the signon length is, in bytes from the start of the header.
	static constexpr size_t SignonLengthOffset = Size - 4;

	// The one list of the header's fields in file order, for reading and
	// writing (net/MessageFieldIO.h).
	template<typename Self, typename IO>
	static void Fields(Self& self, IO& io);

private:
	template<size_t N>
	static std::string_view Text(const std::array<char, N>& field)
	{
		size_t length = 0;
		while (length < N && field[length] != 0)
			++length;
		return { field.data(), length };
	}

	template<size_t N>
	static void SetText(std::array<char, N>& field, std::string_view text)
	{
		field.fill(0);
		text.copy(field.data(), N - 1);
	}
};
} // namespace demomend
