// The door kit's reading of the environment block.
#pragma once

#include "platform/runtime/pstring.h"

// The value of an environment variable, matched by its name in upper case;
// empty when it is not set.
PString EnvironmentValue(const char* name);
