#pragma once

#include "bitio/BitIOReader.h"
#include "net/ConnectionState.h"
#include "net/ServerInfo.h"
#include "world/GameEventDeclaration.h"
#include "world/PassBudgets.h"
#include "world/Players.h"
#include "world/StaticBaselineIndex.h"
#include "world/WorldEvents.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace demomend
{
class Entity;
class ServerClass;
class MessageVerifier;
class SendTable;
class StringTable;
class TempEntity;

struct SignonState
{
	ConnectionState m_State{};
	uint32_t m_Count = 0;
};

struct VoiceInit
{
	std::string m_Codec;
	uint8_t m_Quality = 0;
	int32_t m_SampleRate = 0;
};

// What the messages of a demo apply: the state of the recorded game at the
// current point of the demo. Fixed in size: the slot arrays live inside it.
struct WorldGameState
{
	static constexpr size_t MaxEntities = 2048;
	static constexpr size_t MaxStringTables = 32;
	static constexpr size_t BaselineBanks = 2;
	static constexpr size_t StaticBaselineTableSlot = 5;

	WorldGameState();

	int32_t m_SyncTick = 0;
	int32_t m_Tick = 0;
	int32_t m_DemoTick = 0;
	float m_HostFrameTime;
	float m_HostFrameTimeStdDev;
	std::optional<ServerInfo> m_ServerInfo;
	std::ostringstream m_PrintLog;
	std::optional<SignonState> m_SignonState;
	std::optional<VoiceInit> m_VoiceInit;
	std::optional<uint32_t> m_ViewEntity;
	std::array<float, 3> m_ViewOrigin;
	std::array<std::shared_ptr<Entity>, MaxEntities> m_Entities;
	std::vector<std::shared_ptr<ServerClass>> m_ServerClasses;
	std::map<std::string_view, std::shared_ptr<SendTable>> m_SendTables;
	std::vector<GameEventDeclaration> m_GameEventDeclarations;
	std::array<std::shared_ptr<StringTable>, MaxStringTables> m_StringTables;
	uint8_t m_StringTableCount = 0;
	std::map<std::string, std::string> m_ConVars;
	// The players of the "userinfo" table, brought up to date by whoever
	// reads them (Players::Update).
	Players m_Players;
	bool m_Paused = false;
	std::array<std::array<std::optional<BitIOReader>, MaxEntities>, BaselineBanks> m_InstanceBaselines;
};

// Who watches a world and what its pass may spend on it: the listeners, the
// verifier, the budgets, and what the decoders keep to spare themselves
// work. Messages change none of it as state of the game; they tell the
// listeners, charge the budgets and use the caches.
struct WorldPassContext
{
	WorldEvents m_Events;
	// With --verify: shown every message of a packet before it is applied.
	// Not a listener, so that the pass goes on as without one (temp
	// entities reuse their objects, events are not called).
	MessageVerifier* m_Verifier = nullptr;
	// What the pass may spend on this world; the pass sets the limits from
	// the size of its input.
	PassBudgets m_Budgets;
	// While no listener is installed nobody sees a temp entity, so the temp
	// entities messages decode into one kept per server class index instead
	// of building each anew. They hold their share of the entity memory
	// budget while kept.
	std::vector<std::shared_ptr<TempEntity>> m_IdleTempEntities;
	// The static baseline slots found so far.
	StaticBaselineIndex m_StaticBaselineIndex;
	// The static baseline of each class index as last decoded, into an
	// entity of its own: a new entity of the class copies its values instead
	// of decoding the same bits again, while the baseline table is the same.
	struct DecodedStaticBaseline
	{
		std::weak_ptr<const StringTable> m_Table;
		uint64_t m_Version = 0;
		std::shared_ptr<Entity> m_Entity;
	};
	std::vector<DecodedStaticBaseline> m_DecodedStaticBaselines;

	// Takes `bytes` of the budget for the property values of an entity of
	// the named class, or raises ParseException when they do not fit (after
	// the idle temp entities gave theirs back).
	void ChargeEntityMemory(uint64_t bytes, const char* className);
	void ReturnEntityMemory(uint64_t bytes) { m_Budgets.m_EntityMemory.Return(bytes); }

	// Takes `properties` steps of the work budget for properties of the
	// named class: one for each property made or reset, one for each bit of
	// a baseline decoded. Raises ParseException when the budget is spent.
	void ChargeEntityWork(uint64_t properties, const char* className);

	// Takes the work that flattening a data tables command took from the
	// budget of the pass, or raises ParseException when it is spent.
	void ChargeDataTablesWork(uint64_t work);
};

// One recorded game as a pass decodes it: its state (WorldGameState), and
// who watches it and what the pass may spend (WorldPassContext). One object
// per demo.
class WorldState : public std::enable_shared_from_this<WorldState>, public WorldGameState, public WorldPassContext
{
public:
	// A new world with its registry bound to it.
	static std::shared_ptr<WorldState> Create();

	~WorldState();

	// Stores a new sign-on state after asking the listeners; returns whether
	// it changed.
	bool SetSignonState(const SignonState& newState);

	// Bits of a server class index: the bit length of the class count.
	uint8_t GetServerClassBits() const;

	// The static baseline of a server class: the user data of the first
	// entry of string table slot 5 whose text names the class index (as
	// strtoul reads it with base 0). Warns and returns empty if none does;
	// a world without that table raises ParseException.
	std::optional<BitIOReader> FindStaticBaseline(uint32_t classIndex);

private:
	WorldState();
};
} // namespace demomend
