#pragma once

#include "world/IReadOnlyPropertySet.h"

namespace demomend
{
// Something whose properties can also be changed.
class IPropertySet : public IReadOnlyPropertySet
{
};
} // namespace demomend
