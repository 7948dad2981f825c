#pragma once

#include "world/IReadOnlyPropertySet.h"

// Something whose properties can also be changed.
class IPropertySet : public IReadOnlyPropertySet
{
};
