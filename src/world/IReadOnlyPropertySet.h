#pragma once

namespace demomend
{
// Something whose properties can be looked at: entities and temp entities.
class IReadOnlyPropertySet
{
public:
	virtual ~IReadOnlyPropertySet() = default;
};
} // namespace demomend
