#include "link/DeviceModels.h"

// Implemented with the records' tests; placeholder so the library builds.
