#include "BenchDemo.h"

#include "CommandBuilders.h"
#include "DataTablesBuilder.h"
#include "DemoBuilder.h"
#include "EntityBuilder.h"
#include "PacketBuilder.h"
#include "StringTableBuilder.h"
#include "datatables/SendTable.h"
#include "datatables/ServerClass.h"
#include "demo/DemoDataTablesCommand.h"
#include "net/NetBspDecalMessage.h"
#include "net/NetEntityMessage.h"
#include "net/NetSignonStateMessage.h"
#include "net/NetSoundMessage.h"
#include "net/NetTickMessage.h"
#include "net/NetUsrMsgMessage.h"
#include "world/NetGameEventListMessage.h"
#include "world/NetGameEventMessage.h"
#include "world/NetPacketEntitiesMessage.h"
#include "world/NetTempEntitiesMessage.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

using namespace demomend;

namespace
{
	using namespace demobuilder;
	using F = SendPropFlags;
	using Rng = std::mt19937;

	constexpr unsigned ClassCount = 300;
	// The classes of the small signon, and their own properties at most;
	// the temp entities take the last 20 classes.
	constexpr unsigned SmallClassCount = 24;
	constexpr unsigned SmallClassOwn = 40;
	constexpr unsigned SignonClassCount = 360;
	constexpr unsigned EntityCount = 200;
	constexpr unsigned EntitySpread = 640; // entity indices are spread over this many slots
	constexpr unsigned ShortGameClassCount = 335;
	constexpr unsigned ShortGameBaselines = 335;

	unsigned Uniform(Rng& rng, unsigned lo, unsigned hi) { return std::uniform_int_distribution<unsigned>(lo, hi)(rng); }
	float UniformF(Rng& rng, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
	bool Chance(Rng& rng, double p) { return std::bernoulli_distribution(p)(rng); }

	// Floats and vectors whose coding a flag alone chooses, by the draw in
	// RandomProp that picks them (7 to 15).
	struct FlagCoded
	{
		SendPropType type;
		F coding;
	};
	constexpr FlagCoded FlagCodedProps[] = {
		{ SendPropType::Float, F::NoScale },
		{ SendPropType::Float, F::CoordMP },
		{ SendPropType::Float, F::CoordMPLowPrecision },
		{ SendPropType::Float, F::CoordMPIntegral },
		{ SendPropType::Float, F::Normal },
		{ SendPropType::Float, F::Coord },
		{ SendPropType::Vector, F::CoordMP },
		{ SendPropType::Vector, F::CoordMPLowPrecision },
		{ SendPropType::Vector, F::Normal },
	};
	constexpr unsigned FirstFlagCoded = 7;

	// A random value property, any type and coding a game would use.
	std::shared_ptr<SendPropDefinition> RandomProp(Rng& rng, const std::string& name, bool allowArray = true)
	{
		const F often = Chance(rng, 0.12) ? F::ChangesOften : F::None;
		const unsigned kind = Uniform(rng, 0, allowArray ? 19 : 18);
		if (kind >= FirstFlagCoded && kind < FirstFlagCoded + std::size(FlagCodedProps))
		{
			const FlagCoded& p = FlagCodedProps[kind - FirstFlagCoded];
			return MakeProp(p.type, name, often | p.coding);
		}
		switch (kind)
		{
		case 0:
		case 1:
		case 2:
		case 3:
			return MakeProp(SendPropType::Int, name, often | (Chance(rng, 0.5) ? F::Unsigned : F::None),
				static_cast<uint8_t>(Uniform(rng, 1, 32)));
		case 4:
			return MakeProp(SendPropType::Int, name, often | F::VarInt, 32);
		case 5:
		case 6:
			return MakeProp(SendPropType::Float, name, often, static_cast<uint8_t>(Uniform(rng, 2, 20)), -1024.0f, 1024.0f);
		case 16:
			return MakeProp(SendPropType::Vector, name, often, static_cast<uint8_t>(Uniform(rng, 8, 16)), 0.0f, 360.0f);
		case 17:
			return MakeProp(SendPropType::VectorXY, name, often | F::CoordMPIntegral);
		case 18:
			return MakeProp(SendPropType::String, name, F::None);
		default:
		{
			auto element = RandomProp(rng, name + "_e", false);
			element->m_Flags &= ~F::ChangesOften;
			element->m_Flags |= F::InsideArray;
			auto def = MakeProp(SendPropType::Array, name, F::None);
			def->m_ArrayElements = Uniform(rng, 2, 24);
			def->m_ArrayElement = std::move(element);
			return def;
		}
		}
	}

	float RandomFloat(Rng& rng, const SendPropDefinition& d)
	{
		const auto has = [&](F f) { return d.HasFlag(f); };
		if (has(F::Coord))
			return std::round(UniformF(rng, -8000, 8000) * 32) / 32;
		if (has(F::CoordMPLowPrecision))
			return std::round(UniformF(rng, -4000, 4000) * 8) / 8;
		if (has(F::CoordMP))
			return std::round(UniformF(rng, -4000, 4000) * 32) / 32;
		if (has(F::CoordMPIntegral))
			return std::round(UniformF(rng, -4000, 4000));
		if (has(F::NoScale))
			return UniformF(rng, -1e6f, 1e6f);
		if (has(F::Normal))
			return UniformF(rng, -1, 1);
		return UniformF(rng, d.m_LowValue, d.m_HighValue);
	}

	BuiltValue RandomValue(Rng& rng, const SendPropDefinition& d)
	{
		switch (d.m_Type)
		{
		case SendPropType::Int:
			if (d.HasFlag(F::VarInt))
				return BuiltValue::Int(static_cast<int32_t>(rng() >> Uniform(rng, 0, 31)));
			return BuiltValue::Int(static_cast<int32_t>(d.m_BitCount >= 32 ? rng() : rng() & ((1u << d.m_BitCount) - 1)));
		case SendPropType::Float:
			return BuiltValue::Float(RandomFloat(rng, d));
		case SendPropType::Vector:
			if (d.HasFlag(F::Normal))
			{
				const float x = UniformF(rng, -0.7f, 0.7f), y = UniformF(rng, -0.7f, 0.7f);
				return BuiltValue::Vector(x, y, Chance(rng, 0.5) ? -1.0f : 1.0f);
			}
			return BuiltValue::Vector(RandomFloat(rng, d), RandomFloat(rng, d), RandomFloat(rng, d));
		case SendPropType::VectorXY:
			return BuiltValue::VectorXY(RandomFloat(rng, d), RandomFloat(rng, d));
		case SendPropType::String:
		{
			std::string s(Uniform(rng, 0, 24), 'a');
			for (char& c : s)
				c = static_cast<char>('a' + Uniform(rng, 0, 25));
			return BuiltValue::String(std::move(s));
		}
		case SendPropType::Array:
		{
			std::vector<BuiltValue> elements(Uniform(rng, 0, d.m_ArrayElements));
			for (BuiltValue& e : elements)
				e = RandomValue(rng, *d.m_ArrayElement);
			return BuiltValue::Array(std::move(elements));
		}
		default:
			return {};
		}
	}

	struct Generator
	{
		Rng rng;
		BenchDemo& out;
		std::vector<std::shared_ptr<ServerClass>> classes;
		// Per class: how many of its flattened properties change often (they
		// are at the front of the list).
		std::vector<uint32_t> hotCount;

		struct Slot
		{
			bool used = false;
			bool inPVS = false;
			uint32_t classIndex = 0;
			uint32_t serial = 0;
			// What this entity changes tick after tick (its position, angles,
			// animation): a few of the often-changing properties.
			std::vector<uint32_t> active;
		};
		std::vector<Slot> slots = std::vector<Slot>(EntitySpread);
		unsigned classCount = ClassCount;
		uint32_t nextSerial = 1;
		// Properties an entity made anew carries (0: a quarter of its class's).
		unsigned enterProps = 0;
		// Deltas as a long game's recording holds them: 3.5 properties an
		// update (p90 8, p99 13) over the entity's changing properties.
		bool recordedDeltas = false;
		// The share of updates with 1, 2, ... 16 properties.
		std::discrete_distribution<unsigned> deltaSize{ 33, 19, 12, 8, 6, 5, 4.5, 3.5, 2.6, 2, 1.4, 1.1, 0.9, 0.4, 0.3, 0.3 };

		// Entities are of a few common classes far more often than of the rest,
		// as in a game: class k is chosen with a weight of 1 / (k + 1).
		std::discrete_distribution<uint32_t> classChoice;

		Generator(uint32_t seed, BenchDemo& demo) : rng(seed), out(demo)
		{
			ChooseClassesAmong(ClassCount);
		}

		void ChooseClassesAmong(unsigned count)
		{
			classCount = count;
			std::vector<double> weights(count);
			for (unsigned k = 0; k < count; ++k)
				weights[k] = 1.0 / (k + 1);
			classChoice = std::discrete_distribution<uint32_t>(weights.begin(), weights.end());
		}

		const std::vector<std::shared_ptr<SendPropDefinition>>& Flat(uint32_t classIndex) const
		{
			return classes[classIndex]->m_DataTable->m_FlatProperties;
		}

		// The shared tables every class refers to: DT_BaseEntity as a whole,
		// DT_Physics merged in by some.
		void SharedTables(DataTablesBuilder& tables)
		{
			SendTableBuilder base("DT_BaseEntity");
			for (unsigned i = 0; i < 36; ++i)
				base.Add(RandomProp(rng, "m_base" + std::to_string(i)));
			SendTableBuilder physics("DT_Physics");
			for (unsigned i = 0; i < 12; ++i)
				physics.Add(RandomProp(rng, "m_phys" + std::to_string(i)));
			tables.Table(base).Table(physics);
		}

		// `count` classes of `maxOwn` properties of their own at most.
		std::shared_ptr<DemoDataTablesCommand> Tables(unsigned count = ClassCount, unsigned maxOwn = 350)
		{
			DataTablesBuilder tables;
			SharedTables(tables);

			for (unsigned c = 0; c < count; ++c)
			{
				const std::string name = "DT_Class" + std::to_string(c);
				SendTableBuilder t(name);
				// 50 to 398 flattened, with the shared tables
				const unsigned own = Uniform(rng, std::min(14u, maxOwn), maxOwn);
				t.DataTable("baseclass", "DT_BaseEntity");
				for (unsigned i = 0; i < own; ++i)
				{
					if (i == own / 2 && c % 3 == 0)
						t.DataTable("physics", "DT_Physics", F::Collapsible);
					t.Add(RandomProp(rng, "m_prop" + std::to_string(i)));
				}
				tables.Table(t);
				tables.Class(static_cast<uint16_t>(c), "CClass" + std::to_string(c), name);
			}
			return tables.Build(0);
		}

		// Random values of the picked properties, each once, in index order.
		std::vector<PropertyChange> ChangesAt(const std::vector<std::shared_ptr<SendPropDefinition>>& flat,
			std::vector<uint32_t> picks)
		{
			std::sort(picks.begin(), picks.end());
			picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
			std::vector<PropertyChange> changes;
			for (uint32_t index : picks)
				changes.push_back({ index, RandomValue(rng, *flat[index]) });
			out.m_Properties += changes.size();
			return changes;
		}

		std::vector<PropertyChange> Changes(uint32_t classIndex, unsigned count, bool hot)
		{
			const auto& flat = Flat(classIndex);
			std::vector<uint32_t> picks;
			const uint32_t range = hot && hotCount[classIndex] >= 4 ? hotCount[classIndex] : static_cast<uint32_t>(flat.size());
			for (unsigned i = 0; i < count; ++i)
			{
				// Mostly the often-changing properties, sometimes any.
				const uint32_t limit = Chance(rng, 0.85) ? range : static_cast<uint32_t>(flat.size());
				picks.push_back(Uniform(rng, 0, limit - 1));
			}
			return ChangesAt(flat, std::move(picks));
		}

		// An entity entering as a recording holds it: `enterProps` distinct
		// properties of its class (all of a smaller one).
		std::vector<PropertyChange> EnterChanges(uint32_t classIndex)
		{
			const uint32_t flatSize = static_cast<uint32_t>(Flat(classIndex).size());
			std::vector<uint32_t> picks(flatSize);
			for (uint32_t i = 0; i < flatSize; ++i)
				picks[i] = i;
			std::shuffle(picks.begin(), picks.end(), rng);
			picks.resize(std::min(enterProps, flatSize));
			return ChangesAt(Flat(classIndex), std::move(picks));
		}

		// Most of the entity's active properties, now and then another one.
		std::vector<PropertyChange> ActiveChanges(const Slot& s)
		{
			const auto& flat = Flat(s.classIndex);
			std::vector<uint32_t> picks;
			for (uint32_t index : s.active)
				if (Chance(rng, 0.85))
					picks.push_back(index);
			if (Chance(rng, 0.2))
				picks.push_back(Uniform(rng, 0, static_cast<uint32_t>(flat.size()) - 1));
			if (picks.empty())
				picks.push_back(s.active.front());
			return ChangesAt(flat, std::move(picks));
		}

		EntityUpdate EnterNew(uint32_t index)
		{
			Slot& s = slots[index];
			s = { true, true, classChoice(rng), nextSerial++ & 0x3FF, {} };
			const uint32_t flatSize = static_cast<uint32_t>(Flat(s.classIndex).size());
			const uint32_t hot = std::max<uint32_t>(hotCount[s.classIndex], recordedDeltas ? 24 : 8);
			for (unsigned i = recordedDeltas ? 24 : Uniform(rng, 2, 7); i > 0; --i)
				s.active.push_back(Uniform(rng, 0, std::min<uint32_t>(hot, flatSize) - 1));
			if (recordedDeltas)
			{
				std::sort(s.active.begin(), s.active.end());
				s.active.erase(std::unique(s.active.begin(), s.active.end()), s.active.end());
			}
			if (enterProps)
				return EntityUpdate::Enter(index, s.classIndex, s.serial, EnterChanges(s.classIndex));
			const unsigned props = std::max<unsigned>(4, flatSize / 4);
			return EntityUpdate::Enter(index, s.classIndex, s.serial, Changes(s.classIndex, props, false));
		}

		std::shared_ptr<INetMessage> FullUpdate(unsigned count = EntityCount)
		{
			std::vector<EntityUpdate> updates;
			std::vector<uint32_t> indices(EntitySpread);
			for (uint32_t i = 0; i < EntitySpread; ++i)
				indices[i] = i;
			std::shuffle(indices.begin(), indices.end(), rng);
			indices.resize(count);
			std::sort(indices.begin(), indices.end());
			for (uint32_t index : indices)
				updates.push_back(EnterNew(index));
			PacketEntitiesHeader h;
			h.m_MaxEntries = EntitySpread;
			h.m_UpdateBaseline = true;
			out.m_EntityRecords += updates.size();
			return EntityBuilder::PacketEntities(classes, updates, h);
		}

		std::shared_ptr<INetMessage> DeltaUpdate(uint32_t tick)
		{
			std::vector<EntityUpdate> updates;
			for (uint32_t index = 0; index < EntitySpread; ++index)
			{
				Slot& s = slots[index];
				if (!s.used)
				{
					// Now and then a new entity takes a free slot.
					if (Chance(rng, 0.00068))
						updates.push_back(EnterNew(index));
					continue;
				}
				if (!s.inPVS)
				{
					if (Chance(rng, 0.05))
					{
						s.inPVS = true;
						updates.push_back(EntityUpdate::Enter(index, s.classIndex, s.serial, Changes(s.classIndex, 3, true)));
					}
					continue;
				}
				if (Chance(rng, 0.0015))
				{
					s.used = false;
					updates.push_back(EntityUpdate::Delete(index));
				}
				else if (Chance(rng, 0.001))
				{
					s.inPVS = false;
					updates.push_back(EntityUpdate::Leave(index));
				}
				else if (Chance(rng, 0.8))
					updates.push_back(EntityUpdate::Delta(index, s.classIndex, ActiveChanges(s)));
			}
			PacketEntitiesHeader h;
			h.m_MaxEntries = EntitySpread;
			h.m_DeltaFrom = static_cast<int32_t>(tick - 1);
			h.m_Baseline = BaselineIndex::Baseline1; // where the full update left its baselines
			out.m_EntityRecords += updates.size();
			return EntityBuilder::PacketEntities(classes, updates, h);
		}

		// The tables of a signon-heavy demo: 140 component tables that classes
		// take in, 360 classes of a shared base, a few own properties and 1 to
		// 12 components; the last four take in over a hundred components,
		// up to about 3,700 flattened properties.
		std::shared_ptr<DemoDataTablesCommand> SignonTables()
		{
			constexpr unsigned Components = 140;
			DataTablesBuilder tables;
			SharedTables(tables);
			for (unsigned k = 0; k < Components; ++k)
			{
				SendTableBuilder t("DT_Component" + std::to_string(k));
				for (unsigned i = Uniform(rng, 16, 36); i > 0; --i)
					t.Add(RandomProp(rng, "m_c" + std::to_string(k) + "_" + std::to_string(i)));
				tables.Table(t);
			}
			std::vector<unsigned> order(Components);
			for (unsigned k = 0; k < Components; ++k)
				order[k] = k;
			for (unsigned c = 0; c < SignonClassCount; ++c)
			{
				const std::string name = "DT_Class" + std::to_string(c);
				SendTableBuilder t(name);
				t.DataTable("baseclass", "DT_BaseEntity");
				if (c % 3 == 0)
					t.DataTable("physics", "DT_Physics", F::Collapsible);
				for (unsigned i = Uniform(rng, 10, 60); i > 0; --i)
					t.Add(RandomProp(rng, "m_prop" + std::to_string(i)));
				std::shuffle(order.begin(), order.end(), rng);
				const unsigned taken = c >= SignonClassCount - 4 ? Uniform(rng, 118, 124) : Uniform(rng, 1, 12);
				for (unsigned i = 0; i < taken; ++i)
					t.DataTable(std::string("c").append(std::to_string(i)), "DT_Component" + std::to_string(order[i]),
						Chance(rng, 0.5) ? F::Collapsible : F::None);
				tables.Table(t);
				tables.Class(static_cast<uint16_t>(c), "CClass" + std::to_string(c), name);
			}
			return tables.Build(0);
		}

		// A few small deltas of entities in the PVS, as most packets of a
		// recording carry: four to sixteen entities, each one to four of its
		// active properties; now and then one enters, leaves or is made.
		std::shared_ptr<INetMessage> SmallDeltaUpdate(uint32_t tick)
		{
			std::vector<uint32_t> visible, hidden, free;
			for (uint32_t index = 0; index < EntitySpread; ++index)
				(slots[index].used ? slots[index].inPVS ? visible : hidden : free).push_back(index);
			std::map<uint32_t, EntityUpdate> updates;
			std::shuffle(visible.begin(), visible.end(), rng);
			const size_t deltas = std::min<size_t>(recordedDeltas ? Uniform(rng, 2, 11) : Uniform(rng, 4, 16), visible.size());
			for (size_t i = deltas; i > 0; --i)
			{
				Slot& s = slots[visible[i - 1]];
				std::vector<uint32_t> picks;
				if (recordedDeltas)
				{
					// Distinct properties, so that the update carries as many
					// as drawn (as far as the entity has).
					std::vector<uint32_t> pool = s.active;
					std::shuffle(pool.begin(), pool.end(), rng);
					pool.resize(std::min<size_t>(pool.size(), deltaSize(rng) + 1));
					picks = std::move(pool);
				}
				else
					for (unsigned n = Uniform(rng, 1, 4); n > 0; --n)
						picks.push_back(s.active[Uniform(rng, 0, static_cast<unsigned>(s.active.size()) - 1)]);
				updates.emplace(visible[i - 1],
					EntityUpdate::Delta(visible[i - 1], s.classIndex, ChangesAt(Flat(s.classIndex), std::move(picks))));
			}
			if (!hidden.empty() && Chance(rng, 0.03))
			{
				const uint32_t index = hidden[Uniform(rng, 0, static_cast<unsigned>(hidden.size()) - 1)];
				Slot& s = slots[index];
				s.inPVS = true;
				updates.insert_or_assign(index, EntityUpdate::Enter(index, s.classIndex, s.serial,
					enterProps ? EnterChanges(s.classIndex) : Changes(s.classIndex, 3, true)));
			}
			if (!visible.empty() && Chance(rng, 0.03))
			{
				const uint32_t index = visible[Uniform(rng, 0, static_cast<unsigned>(visible.size()) - 1)];
				const bool deleted = Chance(rng, 0.3);
				slots[index].inPVS = false;
				slots[index].used = !deleted;
				updates.insert_or_assign(index, deleted ? EntityUpdate::Delete(index) : EntityUpdate::Leave(index));
			}
			if (!free.empty() && Chance(rng, 0.01))
			{
				const uint32_t index = free[Uniform(rng, 0, static_cast<unsigned>(free.size()) - 1)];
				updates.insert_or_assign(index, EnterNew(index));
			}
			std::vector<EntityUpdate> list;
			for (auto& [index, update] : updates)
				list.push_back(std::move(update));
			PacketEntitiesHeader h;
			h.m_MaxEntries = EntitySpread;
			h.m_DeltaFrom = static_cast<int32_t>(tick - 1);
			h.m_Baseline = BaselineIndex::Baseline1;
			out.m_EntityRecords += list.size();
			return EntityBuilder::PacketEntities(classes, list, h);
		}

		std::shared_ptr<INetMessage> TempEntities()
		{
			std::vector<TempEntityRecord> records;
			const unsigned n = Uniform(rng, 1, 4);
			for (unsigned i = 0; i < n; ++i)
			{
				const uint32_t c = classCount - 1 - Uniform(rng, 0, 19); // a few effect classes
				TempEntityRecord r = TempEntityRecord::Begin(c, Changes(c, Uniform(rng, 2, 6), false));
				if (Chance(rng, 0.3))
					r.m_Delay = static_cast<uint8_t>(Uniform(rng, 0, 255));
				records.push_back(std::move(r));
				if (Chance(rng, 0.3))
					records.push_back(TempEntityRecord::Continue(Changes(c, 2, false)));
			}
			return EntityBuilder::TempEntities(classes, records);
		}

		BitIOReader RandomPayload(unsigned minBits, unsigned maxBits)
		{
			BitIOWriter w;
			for (unsigned bits = Uniform(rng, minBits, maxBits); bits > 0;)
			{
				const unsigned n = std::min(bits, 32u);
				w.WriteUBits(rng(), n);
				bits -= n;
			}
			return PacketBuilder::Payload(w);
		}
	};
}


namespace
{
	const std::vector<GameEventDeclaration> Declarations = {
		{ .m_ID = 0,
			.m_Name = "player_death",
			.m_Keys = { { "userid", GameEventDataType::Short }, { "attacker", GameEventDataType::Short },
				{ "weapon", GameEventDataType::String }, { "headshot", GameEventDataType::Bool } } },
		{ .m_ID = 1,
			.m_Name = "player_hurt",
			.m_Keys = { { "userid", GameEventDataType::Short }, { "health", GameEventDataType::Byte },
				{ "damage", GameEventDataType::Float } } },
		{ .m_ID = 2,
			.m_Name = "round_start",
			.m_Keys = { { "timelimit", GameEventDataType::Long }, { "objective", GameEventDataType::String } } },
	};

	// The classes as the pass will see them, and how many of each class's
	// flattened properties change often (they are at the front of its list).
	void DecodeClasses(Generator& g, const DemoDataTablesCommand& tables, size_t minFlat, size_t maxFlat)
	{
		g.classes = EntityBuilder::DecodedClasses(tables);
		for (const auto& c : g.classes)
		{
			const auto& flat = c->m_DataTable->m_FlatProperties;
			if (flat.size() < minFlat || flat.size() > maxFlat)
				throw std::logic_error("a class of " + std::to_string(flat.size()) + " properties");
			uint32_t hot = 0;
			while (hot < flat.size() && flat[hot]->HasFlag(F::ChangesOften))
				++hot;
			g.hotCount.push_back(hot);
		}
	}

	// String table messages and snapshots, their entries counted.
	std::shared_ptr<NetCreateStringTableMessage> Create(Generator& g, const std::string& name, uint32_t maxEntries,
		const std::vector<StringTableBuilder::Entry>& entries, std::optional<StringTableBuilder::FixedSize> fixed = {})
	{
		g.out.m_StringTableEntries += entries.size();
		return StringTableBuilder::CreateMessage(name, maxEntries, entries, fixed);
	}

	std::shared_ptr<DemoStringTablesCommand> Snapshot(
		Generator& g, uint32_t tick, const std::map<std::string, std::vector<StringTableBuilder::Entry>>& tables)
	{
		for (const auto& [name, entries] : tables)
			g.out.m_StringTableEntries += entries.size();
		return StringTableBuilder::Snapshot(tick, tables);
	}

	std::vector<StringTableBuilder::Entry> Names(const std::string& prefix, unsigned count, const char* suffix)
	{
		std::vector<StringTableBuilder::Entry> entries;
		for (unsigned i = 0; i < count; ++i)
			entries.push_back({ prefix + std::to_string(i) + suffix });
		return entries;
	}

	// The signon: string tables (the static baseline of every class in slot
	// 5, of at least `baselineChanges` properties), the game event list, the
	// spawning state. `names` entries fill the models and sounds tables
	// (none: two entries in each table). Returns the baselines.
	std::vector<StringTableBuilder::Entry> WriteSignon(DemoBuilder& b, Generator& g, unsigned baselineChanges, unsigned names)
	{
		std::vector<StringTableBuilder::Entry> baselines;
		for (uint32_t c = 0; c < g.classes.size(); ++c)
		{
			const unsigned changes = std::max<unsigned>(baselineChanges, static_cast<unsigned>(g.Flat(c).size() / 16));
			BitIOWriter delta = EntityBuilder::Delta(*g.classes[c], g.Changes(c, changes, false));
			baselines.push_back({ std::to_string(c), EntityBuilder::Bytes(delta) });
		}
		NetMessageList signon;
		if (names == 0)
		{
			for (const char* name : { "downloadables", "models", "sounds", "decals", "generic" })
				signon.push_back(Create(g, name, 1024, { { "entry" }, { "another" } }));
		}
		else
		{
			signon.push_back(Create(g, "downloadables", 8192,
				Names("materials/overlays/decal_", names / 4, ".vmt")));
			signon.push_back(Create(g, "models", 8192,
				Names("models/props/furniture/prop_", names, ".mdl")));
			signon.push_back(Create(g, "sounds", 8192,
				Names("ambient/machines/sound_", names, ".wav")));
			signon.push_back(Create(g, "decals", 1024, Names("decals/decal_", 512, "")));
			signon.push_back(Create(g, "generic", 1024, Names("generic_", 256, "")));
		}
		signon.push_back(Create(g, "instancebaseline", 1024, baselines));

		auto list = std::make_shared<NetGameEventListMessage>();
		list->m_Declarations = Declarations;
		list->m_BitCount = 400;
		signon.push_back(list);
		auto spawning = std::make_shared<NetSignonStateMessage>();
		spawning->m_State = ConnectionState(5);
		spawning->m_Count = 1;
		signon.push_back(spawning);
		PacketBuilder::WritePacket(b.Writer(), DemoCommandType::dem_signon, 0, signon);
		return baselines;
	}

	// A made-up word of four to ten letters.
	std::string Word(Rng& rng)
	{
		std::string w(Uniform(rng, 4, 10), 'a');
		for (char& c : w)
			c = char('a' + Uniform(rng, 0, 25));
		return w;
	}

	// `count` file names of about `length` characters, in runs that share a
	// folder as a game's lists of resources do: "<top>/[<folder>/]<word>_<n><suffix>".
	std::vector<StringTableBuilder::Entry> ResourceNames(
		Rng& rng, unsigned count, size_t length, const char* suffix, std::vector<uint8_t> userData = {})
	{
		std::vector<std::string> tops;
		for (unsigned i = 0; i < 12; ++i)
			tops.push_back(Word(rng));
		std::vector<StringTableBuilder::Entry> entries;
		while (entries.size() < count)
		{
			std::string folder = tops[Uniform(rng, 0, 11)] + "/";
			if (Chance(rng, 0.3))
				folder += Word(rng) + "/";
			for (unsigned run = Uniform(rng, 1, 24); run > 0 && entries.size() < count; --run)
			{
				std::string name = folder + Word(rng) + "_" + std::to_string(run) + suffix;
				// Longer or shorter words towards the wanted length.
				while (name.size() + 2 < length)
					name.insert(folder.size(), 1, char('a' + Uniform(rng, 0, 25)));
				entries.push_back({ std::move(name), userData });
			}
		}
		return entries;
	}

	// The data tables of a short game: 335 classes of 46 to 98 flattened
	// properties over the two shared tables.
	std::shared_ptr<DemoDataTablesCommand> ShortGameTables(Generator& g)
	{
		DataTablesBuilder tables;
		g.SharedTables(tables);
		for (unsigned c = 0; c < ShortGameClassCount; ++c)
		{
			const std::string name = "DT_Class" + std::to_string(c);
			SendTableBuilder t(name);
			t.DataTable("baseclass", "DT_BaseEntity");
			if (c % 3 == 0)
				t.DataTable("physics", "DT_Physics", F::Collapsible);
			for (unsigned i = Uniform(g.rng, 10, 50); i > 0; --i)
				t.Add(RandomProp(g.rng, "m_prop" + std::to_string(i)));
			tables.Table(t);
			tables.Class(static_cast<uint16_t>(c), "CClass" + std::to_string(c), name);
		}
		return tables.Build(0);
	}

	// The signon of a short game: 18 string tables of about 18,800 entries
	// (10,725 sound names, 3,858 scene names, 1,981 particle names, 1,560
	// model names with 2 bytes of user data, 335 static baselines, 64 light
	// styles, 25 player records and a few small tables), then the game
	// event list and the spawning state. Returns the baselines.
	std::vector<StringTableBuilder::Entry> WriteShortGameSignon(DemoBuilder& b, Generator& g)
	{
		Rng& rng = g.rng;
		std::vector<StringTableBuilder::Entry> baselines;
		for (uint32_t c = 0; c < ShortGameBaselines; ++c)
		{
			BitIOWriter delta = EntityBuilder::Delta(*g.classes[c], g.Changes(c, 9, false));
			baselines.push_back({ std::to_string(c), EntityBuilder::Bytes(delta) });
		}
		std::vector<StringTableBuilder::Entry> lightStyles;
		for (unsigned i = 0; i < 64; ++i)
		{
			std::string style(Uniform(rng, 1, 28), 'm');
			for (char& c : style)
				c = char('a' + Uniform(rng, 0, 25));
			lightStyles.push_back({ std::move(style) });
		}
		std::vector<StringTableBuilder::Entry> players;
		for (unsigned i = 0; i < 25; ++i)
			players.push_back({ std::to_string(i),
				StringTableBuilder::UserInfoRecord("player" + std::to_string(i), 100 + i, "GUID:0:1:" + std::to_string(5000 + i)) });
		const auto few = [&](unsigned count, const char* suffix) { return ResourceNames(rng, count, 24, suffix); };

		NetMessageList signon;
		signon.push_back(Create(g, "downloadables", 8192, few(40, ".res")));
		signon.push_back(Create(g, "models", 2048,
			ResourceNames(rng, 1560, 34, ".mdl", { 0x01, 0x00 })));
		signon.push_back(Create(g, "generic", 512, few(12, ".bin")));
		signon.push_back(Create(g, "sounds", 16384, ResourceNames(rng, 10725, 32, ".wav")));
		signon.push_back(Create(g, "decals", 512, few(30, "")));
		signon.push_back(Create(g, "instancebaseline", 1024, baselines));
		signon.push_back(Create(g, "lightstyles", 64, lightStyles));
		signon.push_back(Create(g, "userinfo", 256, players));
		signon.push_back(Create(g, "queryinfo", 4, { { "QueryPort", { 0x87, 0x69, 0, 0 } } }));
		signon.push_back(Create(g, "particles", 4096, ResourceNames(rng, 1981, 26, "")));
		signon.push_back(Create(g, "effects", 1024, few(60, "")));
		signon.push_back(Create(g, "screens", 256, few(6, "")));
		signon.push_back(Create(g, "materials", 1024, few(90, ".mat")));
		signon.push_back(Create(g, "panels", 128, few(5, "")));
		signon.push_back(Create(g, "scenes", 8192, ResourceNames(rng, 3858, 33, ".scn")));
		signon.push_back(Create(g, "rules", 1, { { "rules" } }));
		signon.push_back(Create(g, "teams", 8, few(4, "")));
		signon.push_back(Create(g, "shadows", 16, few(3, "")));

		auto list = std::make_shared<NetGameEventListMessage>();
		list->m_Declarations = Declarations;
		list->m_BitCount = 400;
		signon.push_back(list);
		auto spawning = std::make_shared<NetSignonStateMessage>();
		spawning->m_State = ConnectionState(5);
		spawning->m_Count = 1;
		signon.push_back(spawning);
		PacketBuilder::WritePacket(b.Writer(), DemoCommandType::dem_signon, 0, signon);
		return baselines;
	}

	std::shared_ptr<INetMessage> TickMessage(uint32_t tick)
	{
		auto m = std::make_shared<NetTickMessage>();
		m->m_Tick = tick;
		m->m_HostFrameTime = 0.015f;
		return m;
	}

	std::shared_ptr<INetMessage> Sound(Generator& g)
	{
		auto sound = std::make_shared<NetSoundMessage>();
		sound->m_NumSounds = Uniform(g.rng, 1, 3);
		sound->m_Data = g.RandomPayload(40, 200);
		return sound;
	}

	std::shared_ptr<INetMessage> UserMessage(Generator& g)
	{
		auto user = std::make_shared<NetUsrMsgMessage>();
		user->m_Type = UserMessageType(Uniform(g.rng, 0, 40));
		user->m_Data = g.RandomPayload(16, 400);
		return user;
	}

	std::shared_ptr<INetMessage> Event(uint32_t tick, Generator& g)
	{
		auto event = std::make_shared<NetGameEventMessage>();
		const unsigned which = Uniform(g.rng, 0, 2);
		std::map<std::string, GameEvent::Value> values;
		for (const auto& key : Declarations[which].m_Keys)
		{
			switch (key.m_Type)
			{
			case GameEventDataType::String: values[key.m_Name] = std::string("weapon_") + char('a' + tick % 26); break;
			case GameEventDataType::Float: values[key.m_Name] = float(tick % 100); break;
			case GameEventDataType::Bool: values[key.m_Name] = bool(tick & 1); break;
			default: values[key.m_Name] = int32_t(tick % 100); break;
			}
		}
		event->m_Data = PacketBuilder::GameEventPayload(which, Declarations[which], values);
		return event;
	}

	std::shared_ptr<INetMessage> EntityMessage(Generator& g)
	{
		auto m = std::make_shared<NetEntityMessage>();
		m->m_EntityIndex = Uniform(g.rng, 1, EntitySpread - 1);
		m->m_ClassID = Uniform(g.rng, 0, g.classCount - 1);
		m->m_Data = g.RandomPayload(8, 120);
		return m;
	}

	std::shared_ptr<INetMessage> Decal(Generator& g)
	{
		auto m = std::make_shared<NetBspDecalMessage>();
		for (float& f : m->m_Position)
			f = std::round(UniformF(g.rng, -4000, 4000) * 32) / 32;
		m->m_DecalTextureIndex = Uniform(g.rng, 0, 511);
		if (Chance(g.rng, 0.3))
		{
			m->m_EntIndex = Uniform(g.rng, 1, EntitySpread - 1);
			m->m_ModelIndex = Uniform(g.rng, 1, 500);
		}
		m->m_LowPriority = Chance(g.rng, 0.5);
		return m;
	}

	// A snapshot as a recording client takes it after the signon: the names
	// and the static baselines. By default it lacks none, so that the repair
	// looks at every class and prints nothing; with `lacking`, every second
	// one is missing, the repair adds them and the demo is written out.
	std::vector<StringTableBuilder::Entry> SnapshotBaselines(std::vector<StringTableBuilder::Entry> baselines, bool lacking)
	{
		if (!lacking)
			return baselines;
		std::vector<StringTableBuilder::Entry> half;
		for (size_t i = 0; i < baselines.size(); i += 2)
			half.push_back(std::move(baselines[i]));
		return half;
	}

	void WriteSnapshot(DemoBuilder& b, Generator& g, uint32_t tick, std::vector<StringTableBuilder::Entry> baselines,
		unsigned names, bool lacking)
	{
		baselines = SnapshotBaselines(std::move(baselines), lacking);
		b.Command(*Snapshot(g, tick,
			{ { "models", Names("models/props/furniture/prop_", names, ".mdl") },
				{ "sounds", Names("ambient/machines/sound_", names, ".wav") }, { "instancebaseline", baselines } }));
	}

	// Entity-heavy: a packet every tick carrying mostly entity deltas of many
	// entities, temp entities every third, sounds every second, a user
	// message every fifth and a game event every seventh tick.
	void EntityHeavy(DemoBuilder& b, Generator& g, size_t minBytes)
	{
		const auto tables = g.Tables();
		DecodeClasses(g, *tables, 50, 400);
		b.Header().Command(*tables);
		WriteSignon(b, g, 8, 0);

		uint32_t tick = 1000;
		PacketBuilder::WritePacket(b.Writer(), DemoCommandType::dem_packet, tick, { TickMessage(tick), g.FullUpdate() });
		while (b.Size() < minBytes)
		{
			++tick;
			NetMessageList messages{ TickMessage(tick), g.DeltaUpdate(tick) };
			if (tick % 3 == 0)
				messages.push_back(g.TempEntities());
			if (tick % 2 == 0)
				messages.push_back(Sound(g));
			if (tick % 5 == 0)
				messages.push_back(UserMessage(g));
			if (tick % 7 == 0)
				messages.push_back(Event(tick, g));
			PacketBuilder::WritePacket(b.Writer(), DemoCommandType::dem_packet, tick, messages);
			++g.out.m_Ticks;
		}
	}

	// Shaped like a recording of a game: packets of about 240 bytes, each
	// with a tick and a packet entities message of a few small deltas; by
	// share of packets, sounds (49%), no-ops (25%), temp entities (6.7%),
	// entity messages (2.2%), game events (1%), decals (0.8%), user messages
	// (0.35%) and string table updates (0.08%).
	// With `small`, classes of the same kinds, but few (SmallClassCount)
	// and smaller, under a signon of two entries in each name table, no
	// snapshot, and `small` entities in the first update; then `minBytes`
	// packets.
	void RealShaped(DemoBuilder& b, Generator& g, size_t minBytes, bool lacking, unsigned small = 0)
	{
		g.enterProps = 80;
		g.recordedDeltas = true;
		if (small)
			g.ChooseClassesAmong(SmallClassCount);
		const auto tables = small ? g.Tables(SmallClassCount, SmallClassOwn) : g.Tables();
		DecodeClasses(g, *tables, small ? 40 : 50, 400);
		b.Header().Command(*tables);
		const unsigned names = small ? 0 : 600;
		const auto baselines = WriteSignon(b, g, 8, names);

		uint32_t tick = 1000;
		if (!small)
			WriteSnapshot(b, g, tick, baselines, names, lacking);
		PacketBuilder::WritePacket(b.Writer(), DemoCommandType::dem_packet, tick,
			{ TickMessage(tick), g.FullUpdate(small ? small : EntityCount) });
		uint32_t generic = 256;
		while (small ? g.out.m_Ticks < minBytes : b.Size() < minBytes)
		{
			++tick;
			NetMessageList messages{ TickMessage(tick), g.SmallDeltaUpdate(tick) };
			if (Chance(g.rng, 0.49))
				messages.push_back(Sound(g));
			if (Chance(g.rng, 0.25))
				messages.push_back(nullptr);
			if (Chance(g.rng, 0.067))
				messages.push_back(g.TempEntities());
			if (Chance(g.rng, 0.022))
				messages.push_back(EntityMessage(g));
			if (Chance(g.rng, 0.01))
				messages.push_back(Event(tick, g));
			if (Chance(g.rng, 0.008))
				messages.push_back(Decal(g));
			if (Chance(g.rng, 0.0035))
				messages.push_back(UserMessage(g));
			if (Chance(g.rng, 0.0008) && generic < 1024)
			{
				++g.out.m_StringTableEntries;
				messages.push_back(StringTableBuilder::UpdateMessage(
					4, 1024, { { "generic_" + std::to_string(generic), {}, int32_t(generic) } }));
				++generic;
			}
			PacketBuilder::WritePacket(b.Writer(), DemoCommandType::dem_packet, tick, messages);
			++g.out.m_Ticks;
		}
	}

	// Signon-heavy: 502 send tables of 360 classes whose flattened lists
	// reach about 3,700 properties, large string tables and static
	// baselines, then packets that mostly carry large entity updates, with
	// user commands in between.
	void SignonHeavy(DemoBuilder& b, Generator& g, size_t minBytes, bool lacking)
	{
		g.ChooseClassesAmong(SignonClassCount);
		const auto tables = g.SignonTables();
		DecodeClasses(g, *tables, 36, 4000);
		b.Header().Command(*tables);
		const auto baselines = WriteSignon(b, g, 8, 3000);

		uint32_t tick = 1000;
		WriteSnapshot(b, g, tick, baselines, 3000, lacking);
		PacketBuilder::WritePacket(b.Writer(), DemoCommandType::dem_packet, tick, { TickMessage(tick), g.FullUpdate(100) });
		const std::vector<std::byte> userCommand(40, std::byte{ 0x5A });
		for (unsigned packet = 1; packet < 170 || b.Size() < minBytes; ++packet)
		{
			++tick;
			NetMessageList messages{ TickMessage(tick), g.DeltaUpdate(tick) };
			if (packet % 2 == 0)
				messages.push_back(Sound(g));
			if (packet % 3 == 0)
				messages.push_back(g.TempEntities());
			if (packet % 10 == 0)
				messages.push_back(Event(tick, g));
			PacketBuilder::WritePacket(b.Writer(), DemoCommandType::dem_packet, tick, messages);
			for (uint32_t i = 0; i < 3; ++i)
				b.Command(MakeUserCommand(tick, tick * 4 + i, userCommand));
			++g.out.m_Ticks;
		}
	}

	// A short game: a signon of about 0.65 MB, most of it string tables, and
	// some 110 packets of a game's mix after a full update of 60 entities.
	void SignonReal(DemoBuilder& b, Generator& g, size_t minBytes, bool lacking)
	{
		g.ChooseClassesAmong(ShortGameClassCount);
		g.enterProps = 80;
		g.recordedDeltas = true;
		const auto tables = ShortGameTables(g);
		DecodeClasses(g, *tables, 40, 110);
		b.Header().Command(*tables);
		const auto baselines = WriteShortGameSignon(b, g);

		uint32_t tick = 1000;
		b.Command(*Snapshot(g, tick, { { "instancebaseline", SnapshotBaselines(baselines, lacking) } }));
		PacketBuilder::WritePacket(b.Writer(), DemoCommandType::dem_packet, tick, { TickMessage(tick), g.FullUpdate(60) });
		for (unsigned packet = 1; packet < 110 || b.Size() < minBytes; ++packet)
		{
			++tick;
			NetMessageList messages{ TickMessage(tick), g.SmallDeltaUpdate(tick) };
			if (Chance(g.rng, 0.49))
				messages.push_back(Sound(g));
			if (Chance(g.rng, 0.067))
				messages.push_back(g.TempEntities());
			if (Chance(g.rng, 0.05))
				messages.push_back(Event(tick, g));
			PacketBuilder::WritePacket(b.Writer(), DemoCommandType::dem_packet, tick, messages);
			++g.out.m_Ticks;
		}
	}
}

const char* ToString(BenchShape shape)
{
	switch (shape)
	{
	case BenchShape::EntityHeavy: return "entity_heavy";
	case BenchShape::RealShaped: return "real_shaped";
	case BenchShape::SignonHeavy: return "signon_heavy";
	case BenchShape::SignonReal: return "signon_real";
	}
	return "?";
}

namespace
{
	template <typename Write>
	BenchDemo Generated(uint32_t seed, const Write& write)
	{
		BenchDemo demo;
		Generator g(seed, demo);
		DemoBuilder b;
		write(b, g);
		b.Stop();
		demo.m_Bytes = b.Bytes();
		for (const auto& slot : g.slots)
			demo.m_EntitiesAtEnd += slot.used;
		return demo;
	}
}

BenchDemo BenchDemo::Generate(BenchShape shape, size_t minBytes, uint32_t seed, bool lackingBaselines)
{
	return Generated(seed, [&](DemoBuilder& b, Generator& g) {
		switch (shape)
		{
		case BenchShape::EntityHeavy: EntityHeavy(b, g, minBytes); break;
		case BenchShape::RealShaped: RealShaped(b, g, minBytes, lackingBaselines); break;
		case BenchShape::SignonHeavy: SignonHeavy(b, g, minBytes, lackingBaselines); break;
		case BenchShape::SignonReal: SignonReal(b, g, minBytes, lackingBaselines); break;
		}
	});
}

BenchDemo BenchDemo::GenerateSmallSignon(unsigned packets, unsigned entities, uint32_t seed)
{
	return Generated(seed, [&](DemoBuilder& b, Generator& g) { RealShaped(b, g, packets, false, std::max(entities, 1u)); });
}
