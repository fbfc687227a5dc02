// C library and maths functions the check must name.
#include <math.h>
#include <string.h>

unsigned long Length(const char* s) { return strlen(s); }

int Exponent(double a) {
    int e = 0;
    frexp(a, &e);
    return e;
}
