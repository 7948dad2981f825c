#pragma once

#include <ostream>
#include <sstream>

namespace demomend
{
namespace cc
{
	// An output stream whose flushed text goes to the debugger, without its
	// escape sequences. Where the platform has no debugger output, the text is
	// dropped.
	class DebuggerStream : public std::ostream
	{
	public:
		DebuggerStream();
		DebuggerStream(const DebuggerStream&) = delete;
		DebuggerStream& operator=(const DebuggerStream&) = delete;

	private:
		class Buffer : public std::stringbuf
		{
		protected:
			int sync() override;
		};

		Buffer m_Buffer;
	};
}
} // namespace demomend
