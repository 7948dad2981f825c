/*
 * Runs all 256 values of the type byte through the printing operator and
 * DemoCommandFactory::Create. Values inside the table are checked against their row, and those
 * above it must fail in both calls.
 */
#include "demo/DemoCommandFactory.h"
#include "bitio/MalformedDemo.h"
#include "demo/DemoConsoleCommand.h"
#include "demo/DemoDataTablesCommand.h"
#include "demo/DemoPacketCommand.h"
#include "demo/DemoSignonCommand.h"
#include "demo/DemoStringTablesCommand.h"
#include "demo/DemoSyncTickCommand.h"
#include "demo/DemoUserCommand.h"
#include "support/ExpectThrow.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <typeinfo>

using namespace demomend;

// Every type code: its printed name, and the command the factory makes for
// it, of the class whose GetType is that code and whose CreateNew makes
// another of the same class.
TEST(DemoCommandFactory, EveryTypeCode)
{
	struct Case
	{
		const char* name;
		const std::type_info* command; // nullptr: no command object
		// Set for the code where Create answers with a null pointer; other codes without a command
		// throw.
		bool stop = false;
	};
	const Case cases[] = {
		{ "dem_invalid", nullptr },
		{ "dem_signon", &typeid(DemoSignonCommand) },
		{ "dem_packet", &typeid(DemoPacketCommand) },
		{ "dem_synctick", &typeid(DemoSyncTickCommand) },
		{ "dem_consolecmd", &typeid(DemoConsoleCommand) },
		{ "dem_usercmd", &typeid(DemoUserCommand) },
		{ "dem_datatables", &typeid(DemoDataTablesCommand) },
		{ "dem_stop", nullptr, true },
		{ "dem_stringtables", &typeid(DemoStringTablesCommand) },
	};
	for (unsigned value = 0; value < 256; ++value)
	{
		SCOPED_TRACE(value);
		const auto type = static_cast<DemoCommandType>(value);
		std::ostringstream name;
		// Printing and creating fail with different messages. The continue is needed because the
		// value would index past the end of cases.
		if (value >= std::size(cases))
		{
			EXPECT_THROW_MSG(name << type, MalformedDemo, "cmd was not a valid DemoCommandType");
			EXPECT_THROW_MSG(DemoCommandFactory::Create(type), MalformedDemo, "not implemented");
			continue;
		}

		const Case& c = cases[value];
		name << type;
		EXPECT_EQ(name.str(), c.name);
		// Stop is tested first because its row has a null command as well; in the other order a
		// throw would be expected from it.
		if (c.stop)
			EXPECT_EQ(DemoCommandFactory::Create(type), nullptr);
		else if (!c.command)
			EXPECT_THROW_MSG(DemoCommandFactory::Create(type), MalformedDemo, "not implemented");
		else
		{
			const std::shared_ptr<IDemoCommand> command = DemoCommandFactory::Create(type);
			ASSERT_TRUE(command);
			// Through a reference to a polymorphic object, typeid gives the class of the object
			// itself, not IDemoCommand.
			const IDemoCommand& made = *command;
			EXPECT_EQ(typeid(made), *c.command);
			EXPECT_EQ(command->GetType(), type);
			// Owns the second object, which is freed at the end of each round.
			const std::unique_ptr<IStreamElement> fresh(command->CreateNew());
			const IStreamElement& freshRef = *fresh;
			EXPECT_EQ(typeid(freshRef), *c.command);
		}
	}
}
