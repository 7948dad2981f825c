#include "console/Console.h"
#include "console/IConsoleBackend.h"
#include "driver/AllocatorSettings.h"
#include "driver/Driver.h"
#include "driver/TemporaryFile.h"

using namespace demomend;

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include <string>
#include <vector>
namespace
{
	std::string ToUtf8(const wchar_t* text)
	{
		const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
		if (size <= 1)
			return std::string();
		std::string result(static_cast<size_t>(size), '\0');
		::WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
		result.pop_back(); // the terminating zero
		return result;
	}

	// Restores the console's output code page when the program ends.
	class ConsoleCodePage
	{
	public:
		ConsoleCodePage() : m_Previous(::GetConsoleOutputCP())
		{
			// The tool prints UTF-8 (paths among it); a console that shows it
			// in its own code page would garble every non-ASCII name.
			if (m_Previous != 0)
				::SetConsoleOutputCP(CP_UTF8);
		}
		~ConsoleCodePage()
		{
			if (m_Previous != 0)
				::SetConsoleOutputCP(m_Previous);
		}
		ConsoleCodePage(const ConsoleCodePage&) = delete;
		ConsoleCodePage& operator=(const ConsoleCodePage&) = delete;

	private:
		UINT m_Previous;
	};
}

int main()
{
	ConfigureAllocatorForPasses();
	// The library prints nothing until told where to: the tool prints to
	// the console.
	cc::SetConsoleBackend(&cc::StandardConsoleBackend());

	// The narrow arguments of main are in the ANSI code page, which cannot
	// hold most names; the wide command line holds every one. The driver
	// takes them as UTF-8.
	int argc = 0;
	wchar_t** wideArgv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
	if (!wideArgv)
		return 1;
	std::vector<std::string> args;
	args.reserve(static_cast<size_t>(argc));
	for (int i = 0; i < argc; ++i)
		args.push_back(ToUtf8(wideArgv[i]));
	::LocalFree(wideArgv);

	std::vector<char*> argv;
	argv.reserve(args.size() + 1);
	for (std::string& arg : args)
		argv.push_back(arg.data());
	argv.push_back(nullptr);

	// Lines end in a line feed, as on every other platform: text mode would
	// turn each into CR LF in files and pipes, so that scripts reading the
	// output would see different text on Windows.
	_setmode(_fileno(stdout), _O_BINARY);
	_setmode(_fileno(stderr), _O_BINARY);

	const ConsoleCodePage codePage;
	return RunDriver(argc, argv.data());
}

#else

int main(int argc, char* argv[])
{
	ConfigureAllocatorForPasses();
	// The library prints nothing until told where to: the tool prints to
	// the console.
	cc::SetConsoleBackend(&cc::StandardConsoleBackend());
	cc::PrepareStandardStreams();
	RemoveTemporaryFilesOnSignals();
	return RunDriver(argc, argv);
}

#endif
