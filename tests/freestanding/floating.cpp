// Floating-point arithmetic and conversions in each width the compilers
// know: the check must find every one of these functions.
#include <stdint.h>

double Scaled(double a, double b) { return a * b + 1.0; }

int32_t Whole(double a) { return static_cast<int32_t>(a); }

double FromWhole(int32_t a) { return a; }

long double Wide(long double a, long double b) { return a / b; }
