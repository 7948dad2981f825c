#include "export/Utf8Text.h"

namespace demomend
{
size_t ValidUtf8SequenceLength(std::string_view bytes)
{
	if (bytes.empty())
		return 0;
	const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
	const size_t n = bytes.size();
	const unsigned char b0 = p[0];
	if (b0 < 0x80)
		return 1;

	// The ranges the second byte may take after each lead byte: this leaves
	// out overlong forms, surrogates and code points above U+10FFFF.
	size_t length;
	unsigned char low = 0x80, high = 0xBF;
	if (b0 >= 0xC2 && b0 <= 0xDF)
		length = 2;
	else if (b0 >= 0xE0 && b0 <= 0xEF)
	{
		length = 3;
		if (b0 == 0xE0)
			low = 0xA0;
		else if (b0 == 0xED)
			high = 0x9F;
	}
	else if (b0 >= 0xF0 && b0 <= 0xF4)
	{
		length = 4;
		if (b0 == 0xF0)
			low = 0x90;
		else if (b0 == 0xF4)
			high = 0x8F;
	}
	else
		return 0;

	if (n < length || p[1] < low || p[1] > high)
		return 0;
	for (size_t i = 2; i < length; ++i)
	{
		if (p[i] < 0x80 || p[i] > 0xBF)
			return 0;
	}
	return length;
}

std::string_view ToValidUtf8(std::string_view bytes, std::string& scratch)
{
	// Most text is ASCII, or valid throughout: handed on as it is.
	size_t i = 0;
	while (i < bytes.size())
	{
		if (static_cast<unsigned char>(bytes[i]) < 0x80)
		{
			++i;
			continue;
		}
		const size_t length = ValidUtf8SequenceLength(bytes.substr(i));
		if (length == 0)
			break;
		i += length;
	}
	if (i == bytes.size())
		return bytes;

	scratch.assign(bytes.data(), i);
	while (i < bytes.size())
	{
		const size_t length = ValidUtf8SequenceLength(bytes.substr(i));
		if (length > 0)
		{
			scratch.append(bytes.data() + i, length);
			i += length;
			continue;
		}
		const unsigned char byte = static_cast<unsigned char>(bytes[i]);
		scratch.push_back(static_cast<char>(0xC0 | (byte >> 6)));
		scratch.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
		++i;
	}
	return scratch;
}
} // namespace demomend
