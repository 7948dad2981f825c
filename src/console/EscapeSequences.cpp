/*
 * Removes colour escapes by copying only the runs of text between them.
 */
#include "console/EscapeSequences.h"

namespace demomend
{
namespace cc
{
	std::string StripEscapes(std::string_view text)
	{
		std::string out;
		out.reserve(text.size());
		size_t i = 0;
		while (i < text.size())
		{
			const size_t esc = text.find('\x1b', i);
			if (esc == std::string_view::npos)
			{
				out.append(text.substr(i));
				break;
			}
			out.append(text.substr(i, esc - i));
			const size_t end = text.find('m', esc + 1);
			if (end == std::string_view::npos)
				break;
			// For "a\x1b[91mb", esc is 1 and end is 5, so copying resumes at 6.
			i = end + 1;
		}
		return out;
	}
}
} // namespace demomend
