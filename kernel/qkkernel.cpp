// Placeholder translation unit of the stand-in kernel until its services land.
#include "qkkernel.h"
