#pragma once

#include <gtest/gtest.h>

#include <string>

// Expects the statement to throw exactly the exception type (or a type
// derived from it) with exactly this message.
#define EXPECT_THROW_MSG(statement, type, message)                                                   \
	do                                                                                              \
	{                                                                                               \
		try                                                                                         \
		{                                                                                           \
			statement;                                                                              \
			ADD_FAILURE() << "no exception from " #statement;                                      \
		}                                                                                           \
		catch (const std::exception& e__)                                                           \
		{                                                                                           \
			EXPECT_NE(dynamic_cast<const type*>(&e__), nullptr)                                     \
				<< "wrong exception type from " #statement ": " << e__.what();                      \
			EXPECT_EQ(std::string(e__.what()), std::string(message)) << "from " #statement;        \
		}                                                                                           \
	} while (0)
