// A higher-layer header that uses the layer below it, as it may.
#pragma once

#include "low/low.h"
