// Code addresses relative to where the program was loaded, so that the
// run-time error stop prints a location addr2line understands.
#include <link.h>
#include <stdint.h>

#include "platform/runtime/runtime.h"

namespace {

int FirstObject(struct dl_phdr_info* info, size_t, void* data) {
    *static_cast<uintptr_t*>(data) = info->dlpi_addr;
    return 1;  // the first object reported is the program itself
}

}  // namespace

uint32_t ProgramCodeOffset(const void* address) {
    uintptr_t bias = 0;
    dl_iterate_phdr(FirstObject, &bias);
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address) - bias);
}
