#pragma once
#include <math.h>
#include <stdint.h>
