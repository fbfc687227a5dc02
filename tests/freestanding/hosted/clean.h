#pragma once
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
