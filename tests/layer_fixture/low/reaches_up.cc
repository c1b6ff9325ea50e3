// A lower-layer file that includes a header of the layer above it: the check must refuse it.
#include "high/high.h"
#include "low/low.h"
