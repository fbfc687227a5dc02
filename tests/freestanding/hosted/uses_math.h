#pragma once
#include <stdint.h>
#include <math.h>
