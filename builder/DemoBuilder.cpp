#include "DemoBuilder.h"
