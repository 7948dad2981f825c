#include "driver/Options.h"

#include "common/PrintFlags.h"
#include "console/Console.h"

#include <getopt.h>
#include <strings.h>

std::string g_InputPath;
std::string g_OutputPath;

namespace
{
	// '-': non-options come back in order as code 1; ':': the parser prints
	// nothing itself and reports a missing argument as ':'.
	constexpr const char* ShortOptions = "-:i:o:P:";

	const option LongOptions[] = {
		{ "print", required_argument, nullptr, 'P' },
		{ "input", required_argument, nullptr, 'i' },
		{ "output", required_argument, nullptr, 'o' },
		{ nullptr, 0, nullptr, 0 },
	};

	struct PrintType
	{
		const char* m_Name;
		bool* m_Flag;
	};

	const PrintType PrintTypes[] = {
		{ "net", &g_PrintNet },
		{ "demo", &g_PrintDemo },
		{ "vars", &g_PrintVars },
		{ "raw", &g_PrintRaw },
		{ "stringtables", &g_PrintStringTables },
		{ "users", &g_PrintUsers },
	};

	bool SetPrintFlag(const char* argument)
	{
		for (const PrintType& type : PrintTypes)
		{
			if (strcasecmp(argument, type.m_Name) == 0)
			{
				*type.m_Flag = true;
				return true;
			}
		}
		return false;
	}

	// The command-line word the parser has just consumed.
	const char* PreviousWord(int argc, char* argv[])
	{
		return optind >= 1 && optind - 1 < argc ? argv[optind - 1] : "";
	}
}

bool ParseOptions(int argc, char* argv[])
{
	// Zero makes the parser reinitialise itself completely, so that a second
	// call parses from the start again.
	optind = 0;

	for (;;)
	{
		const int code = getopt_long(argc, argv, ShortOptions, LongOptions, nullptr);
		switch (code)
		{
		case -1:
			return true;

		case 'P':
			if (!SetPrintFlag(optarg))
			{
				cc::Err << cc::Red << cc::Bold << "Unknown print type \"" << optarg << "\" passed as -P argument"
						<< cc::ResetEndl;
				return false;
			}
			break;

		case 'i':
			g_InputPath = optarg;
			break;

		case 'o':
			g_OutputPath = optarg;
			break;

		case '?':
			cc::Err << cc::Red << cc::Bold << "Unknown option ";
			if (optopt)
				cc::Err << '-' << static_cast<char>(optopt);
			else
				cc::Err << PreviousWord(argc, argv);
			cc::Err << cc::ResetEndl;
			return false;

		case ':':
			cc::Err << cc::Red << cc::Bold << "Missing argument to option " << PreviousWord(argc, argv)
					<< cc::ResetEndl;
			return false;

		default:
			cc::Err << cc::Red << cc::Bold << "getopt_long returned unexpected value " << code << " (char "
					<< static_cast<char>(code) << ")" << cc::ResetEndl;
			return false;
		}
	}
}
