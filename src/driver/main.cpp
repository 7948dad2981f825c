#include "console/Console.h"
#include "driver/Driver.h"

int main(int argc, char* argv[])
{
	cc::PrepareStandardStreams();
	return RunDriver(argc, argv);
}
