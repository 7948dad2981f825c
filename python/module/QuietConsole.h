#pragma once

#include "console/IConsoleBackend.h"

#include <string>

namespace demomend::python
{
// While it lives, what the library prints on the calling thread goes to
// text() (without colours) when capturing, else nowhere: a script sees
// nothing it did not ask for.
class QuietConsole final : public cc::IConsoleBackend
{
public:
	explicit QuietConsole(std::string* capture = nullptr);
	~QuietConsole() override;
	QuietConsole(const QuietConsole&) = delete;
	QuietConsole& operator=(const QuietConsole&) = delete;

	void Write(std::FILE* stream, std::string_view bytes) override;

private:
	std::string* m_Capture;
	cc::IConsoleBackend* m_Previous;
};
} // namespace demomend::python
