#pragma once

#include "world/IWorldEventListener.h"
#include "world/UserInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace demomend
{
// Collects the players of the "userinfo" table whenever it is created or
// updated (one record per GUID, in the order first seen) and prints them when
// destroyed. The owner appends it to the world's listeners; it removes itself.
class UserReporter : public IWorldEventListener
{
public:
	// The player records read over all updates are charged to the world's
	// user records budget: each update reads the whole table again, so a demo
	// that updates a large table often would take time growing with the
	// product of the two.
	explicit UserReporter(const std::shared_ptr<WorldState>& world);
	~UserReporter() override;
	UserReporter(const UserReporter&) = delete;
	UserReporter& operator=(const UserReporter&) = delete;

	// Temp entities play no part in the report.
	bool WantsTempEntities() const override { return false; }
	void OnStringTableCreated(const std::shared_ptr<StringTable>& table) override { CollectUsers(table); }
	void OnStringTableUpdated(const std::shared_ptr<StringTable>& table) override { CollectUsers(table); }

	void CollectUsers(const std::shared_ptr<StringTable>& table);
	// Prints one block per collected player; after a failure, one red line
	// saying why instead.
	void PrintReport() const;

	// Empty, or why the report stopped collecting: its budget ran out. A
	// failed report changes nothing of the pass; it is left to its owner to
	// count it as a failure.
	const std::string& GetFailure() const { return m_Failure; }

	std::weak_ptr<WorldState> m_World;
	std::vector<UserInfo> m_Users;

private:
	void Collect(const std::shared_ptr<StringTable>& table);

	// Position in m_Users of each GUID, in lower case: every update rescans
	// the whole table, so finding a player must not cost a walk of the list.
	std::unordered_map<std::string, size_t> m_UserIndex;
	std::string m_Failure;
};
} // namespace demomend
