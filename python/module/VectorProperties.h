#pragma once

#include "datatables/SendTable.h"
#include "world/IWorldEventListener.h"

#include <memory>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace demomend
{
class IBaseEntity;
}

namespace demomend::python
{
// Which properties of which classes are vectors, learnt from the entities
// and temp entities the world shows: what flat records split into one
// member per component. Names are those of the export (valid UTF-8).
class VectorProperties final : public IWorldEventListener
{
public:
	// 2 or 3 for a vector property of the class, 0 for any other name.
	unsigned Components(std::string_view className, std::string_view property) const;

	void OnEntityEnteredPVS(const std::shared_ptr<Entity>& entity) override;
	void OnEntityUpdated(const std::shared_ptr<Entity>& entity) override;
	void OnTempEntity(const std::shared_ptr<TempEntity>& entity) override;
	// Does not ask for temp entities of their own: those the export wants
	// come here as well.
	bool WantsTempEntities() const override { return false; }

private:
	void Learn(const IBaseEntity& entity);

	struct Hash
	{
		using is_transparent = void;
		size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
	};
	using Names = std::unordered_map<std::string, uint8_t, Hash, std::equal_to<>>;
	std::unordered_map<std::string, Names, Hash, std::equal_to<>> m_Classes;
	// The flattened lists already learnt, kept so that no other list takes
	// the address of one.
	std::unordered_set<std::shared_ptr<const SendTable::FlatCodings>> m_Seen;
	std::string m_Scratch;
};
} // namespace demomend::python
