#include <stddef.h>
#include <cstring>
#include "hosted/uses_math.h"
