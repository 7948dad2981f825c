#include "world/UserReporter.h"

#include "bitio/Budget.h"
#include "bitio/ParseException.h"
#include "console/Console.h"
#include "stringtables/StringTable.h"
#include "world/WorldState.h"

#include <cstring>
#include <ios>
#include <string>
#include <string_view>

namespace demomend
{
namespace
{
	char ToLower(char c)
	{
		return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
	}

	std::string Lowered(std::string_view text)
	{
		std::string out(text);
		for (char& c : out)
			c = ToLower(c);
		return out;
	}

	// A fixed-size text field up to its first zero byte, never past its end.
	template<size_t N>
	std::string_view FieldText(const char (&field)[N])
	{
		return std::string_view(field, strnlen(field, N));
	}
}

UserReporter::UserReporter(const std::shared_ptr<WorldState>& world) : m_World(world)
{
}

UserReporter::~UserReporter()
{
	if (const std::shared_ptr<WorldState> world = m_World.lock())
		world->m_Events.RemoveListener(this);
	try
	{
		PrintReport();
	}
	catch (...)
	{
		// The report is best effort: a failing console must not end the
		// program while an error of the pass may be on its way out.
	}
}

void UserReporter::CollectUsers(const std::shared_ptr<StringTable>& table)
{
	if (!m_Failure.empty() || !Players::IsPlayerTableName(table->m_Name))
		return;
	// A budget of the report's own ends the report, not the pass; a record
	// that cannot be read is the demo's error.
	try
	{
		Collect(table);
	}
	catch (const BudgetExceeded& e)
	{
		m_Failure = e.what();
	}
}

void UserReporter::Collect(const std::shared_ptr<StringTable>& table)
{
	const std::shared_ptr<WorldState> world = m_World.lock();
	if (!world)
		return;
	Players& players = world->m_Players;
	players.Update(*world, *table);
	// Every event walks the players again, also when the table is the same.
	Budget& records = world->m_Budgets.m_UserRecords;
	records.Charge(players.All().size(), [&] {
		return "The \"" + table->m_Name + "\" table was updated so often that reporting its players would visit "
			"more than the " + std::to_string(records.Limit()) + " entries this demo allows";
	});
	for (const PlayerInfo& player : players.All())
	{
		const auto [found, added] = m_UserIndex.try_emplace(Lowered(player.GUID()), m_Users.size());
		if (added)
			m_Users.push_back(player.Record());
		else
			m_Users[found->second] = player.Record();
	}
}

void UserReporter::PrintReport() const
{
	if (!m_Failure.empty())
	{
		cc::Out << cc::Red << cc::Bold << "No user report: " << cc::Visible{ m_Failure } << cc::ResetEndl;
		return;
	}
	for (const UserInfo& user : m_Users)
	{
		cc::Out << cc::Green << "UserID " << std::dec << user.m_UserID << '\n'
				<< "\tName:               " << cc::Visible{ FieldText(user.m_Name) } << '\n'
				<< "\tGUID:               " << cc::Visible{ FieldText(user.m_GUID) } << '\n'
				<< "\tFriends ID:         " << user.m_FriendsID << '\n'
				<< std::boolalpha
				<< "\tFake player:        " << (user.m_IsFakePlayer != 0) << '\n'
				<< "\tHLTV:               " << (user.m_IsHLTV != 0) << '\n'
				<< "\tCustom file CRC32s: " << std::showbase << std::uppercase << std::hex;
		for (size_t i = 0; i < UserInfo::CustomFileCount; ++i)
			cc::Out << (i ? ", " : "") << user.m_CustomFiles[i];
		cc::Out << std::dec << '\n' << "\tFiles downloaded:   " << unsigned(user.m_FilesDownloaded) << cc::ResetEndl;
	}
}
} // namespace demomend
