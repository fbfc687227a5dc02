// Writes a DOS EXE from the flat image of a small-model program: the MZ
// header (no relocations: the start-up code finds its data segment from SS),
// then the image. The image is the code, padded to a paragraph, followed by
// the initialised data; .bss and the stack follow the data in memory and
// are asked for through the header's minimum allocation.
//
//   mzexe IMAGE EXE CODE-PARAGRAPHS STACK-TOP
//
// CODE-PARAGRAPHS is where the data segment starts in the image, STACK-TOP
// the data segment's offset of the stack's top (its size in memory).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kHeaderBytes = 32;  // the fixed part, no relocation table

bool ParseNumber(const char* text, uint32_t& value) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 0);
    if (end == text || *end != '\0' || v > 0xFFFFFFFFul) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

void Put16(std::vector<uint8_t>& out, uint32_t at, uint32_t value) {
    out[at] = static_cast<uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "mzexe: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return Fail("usage: mzexe IMAGE EXE CODE-PARAGRAPHS STACK-TOP");
    uint32_t codeParagraphs = 0, stackTop = 0;
    if (!ParseNumber(argv[3], codeParagraphs) || !ParseNumber(argv[4], stackTop))
        return Fail("CODE-PARAGRAPHS and STACK-TOP must be numbers");

    std::ifstream in(argv[1], std::ios::binary);
    if (!in) return Fail(std::string("cannot read ") + argv[1]);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    const uint32_t dataStart = codeParagraphs * 16;
    if (dataStart > image.size()) return Fail("the code paragraphs run past the image");
    if (codeParagraphs > 0x1000) return Fail("the code does not fit one 64 KB segment");
    const uint32_t dataFileBytes = static_cast<uint32_t>(image.size()) - dataStart;
    if (stackTop > 0xFFFE || stackTop < dataFileBytes || (stackTop & 1) != 0)
        return Fail("STACK-TOP must be even, at most FFFEh and past the initialised data");

    const uint32_t fileBytes = kHeaderBytes + static_cast<uint32_t>(image.size());
    const uint32_t memoryPastImage = stackTop - dataFileBytes;
    std::vector<uint8_t> header(kHeaderBytes, 0);
    header[0] = 'M';
    header[1] = 'Z';
    Put16(header, 2, fileBytes % 512);               // bytes in the last page
    Put16(header, 4, (fileBytes + 511) / 512);       // 512-byte pages
    Put16(header, 6, 0);                             // relocations
    Put16(header, 8, kHeaderBytes / 16);             // header paragraphs
    Put16(header, 10, (memoryPastImage + 15) / 16);  // minimum allocation
    Put16(header, 12, 0xFFFF);                       // maximum allocation
    Put16(header, 14, codeParagraphs);               // SS, relative
    Put16(header, 16, stackTop);                     // SP
    Put16(header, 18, 0);                            // checksum (unused)
    Put16(header, 20, 0);                            // IP
    Put16(header, 22, 0);                            // CS, relative
    Put16(header, 24, kHeaderBytes);                 // relocation table offset
    Put16(header, 26, 0);                            // overlay number

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) return Fail(std::string("cannot write ") + argv[2]);
    return 0;
}
