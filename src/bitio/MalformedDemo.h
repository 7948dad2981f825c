#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace demomend
{
// Raised for demo data that is malformed: values that no valid recording
// holds, references to things that do not exist, counts the stream cannot
// back, reads past the end of the data, more than a pass's budgets allow,
// kinds of data this library does not decode. Every exception the library
// raises for the contents of a demo derives from it; anything else is a
// fault of the library or of its caller (or the system's: files, memory).
//
// what() is the message the tool prints. Where() tells where in the demo it
// happened, as far as the code that raised it or the pass it passed through
// knew: the pass fills in the command, and the message for a failure inside
// a packet's messages.
class MalformedDemo : public std::runtime_error
{
public:
	struct Location
	{
		// The failing command: its index among the demo's commands (the
		// first after the header is 0), its tick and the offset of its type
		// byte in bytes from the file's start. A failure in the header has
		// an offset of 0 and no command.
		std::optional<uint64_t> m_Command;
		std::optional<uint32_t> m_Tick;
		std::optional<uint64_t> m_ByteOffset;
		// For a failure inside a packet's message stream: the message's
		// 6-bit kind as read (it need not name a known kind), its index in
		// the packet, and, while decoding, where its kind field begins in
		// bits from the start of the packet's message data.
		std::optional<uint8_t> m_MessageKind;
		std::optional<size_t> m_MessageIndex;
		std::optional<uint64_t> m_BitOffset;
	};

	explicit MalformedDemo(const std::string& what);
	explicit MalformedDemo(const char* what);

	const Location& Where() const { return m_Where; }
	// For the code the exception passes on its way out: fills in what the
	// raising code left open.
	Location& Where() { return m_Where; }

private:
	Location m_Where;
};
} // namespace demomend
