// A pure virtual function called through an object under construction or
// destruction: a program fault. The compiler's table entry for it names this
// function; defined here, an unoptimised build of the programs needs no C++
// run-time for it. It depends on nothing else, so any program may link it.
#include <stdlib.h>
#include <unistd.h>

extern "C" void __cxa_pure_virtual() {
    static const char kMessage[] = "pure virtual function called\n";
    [[maybe_unused]] const ssize_t n = write(2, kMessage, sizeof kMessage - 1);
    abort();
}
