// The language run-time's file I/O: text files with a 128-byte buffer,
// record files, the process-wide pending I/O error and its check.
#pragma once

#include <stdint.h>

#include "platform/runtime/dos.h"
#include "platform/runtime/pstring.h"

// The file I/O's state: the process-wide pending I/O error (0 = none;
// while non-zero, every text read and write does nothing) and the open
// mode used by Reset of a record file and by Append (DOS open byte).
struct RuntimeFiles {
    uint16_t pendingIoError = 0;
    uint8_t fileMode = kOpenReadWrite;
};
extern RuntimeFiles runtimeFiles;

// Ends the process with the run-time error stop when an error is pending.
// The stop's location is the address of the call to CheckIo.
void CheckIo();

// The run-time error stop: "Runtime error NNN at XXXX:XXXX." CR LF on
// standard output, exit code = the number.
[[noreturn]] void RunError(uint16_t code);
[[noreturn]] void RunErrorAt(uint16_t code, const void* location);

// A code address as an offset from the program's load address (what
// addr2line takes); the stop prints it as high word:low word.
uint32_t ProgramCodeOffset(const void* address);

enum class FileState : uint8_t { Closed, Input, Output, InOut };

struct TextFile {
    PStr<79> name;
    DosHandle handle = 0;
    FileState state = FileState::Closed;
    uint8_t buffer[128] = {};
    uint16_t bufPos = 0;
    uint16_t bufEnd = 0;
    bool device = false;  // a character device: each write is handed on at once
    DosLinks links = DosLinks::Follow;
    // A block file (AppendBlock): the text collects here until the Close.
    uint8_t* block = nullptr;
    uint16_t blockCapacity = 0;
    uint16_t blockLength = 0;
    bool blockOverflow = false;  // text past the capacity: the block is not whole
    bool locked = false;         // the append lock is held
    uint32_t blockStart = 0;     // the file's end (low 32 bits) when the block was written
    bool blockPlaced = false;    // the Close wrote the block, and blockStart is where it begins
};

struct RecordFile {
    PStr<79> name;
    DosHandle handle = 0;
    FileState state = FileState::Closed;
    uint16_t recordSize = 128;
};

// Names longer than 79 characters are cut to 79. `links` says whether the
// text file may be reached through a link (DosLinks).
void Assign(TextFile& f, const PString& name, DosLinks links = DosLinks::Follow);
void Assign(RecordFile& f, const PString& name);

void Rewrite(TextFile& f);  // create (or empty) for output
void Append(TextFile& f);   // open for output at the end, Ctrl-Z cut
// Append for a file that several processes append to, one whole block at a
// time: creates the file (empty, normal attributes) when it is missing,
// never truncates it, and holds an exclusive lock on it from the open to the
// Close when the lock can be had. The text written collects in `buffer`
// (`capacity` bytes; more is error 101) and reaches the file at the Close,
// whole or not at all: in one write at the file's end, then committed to
// the disk. A block that does not fit is not written (101); a write that
// fails or stores less is taken back while the lock is held, and left as it
// is without the lock, as another node's block may follow it by then. The
// Ctrl-Z cut of Append is made only under the lock, for the same reason.
void AppendBlock(TextFile& f, uint8_t* buffer, uint16_t capacity);
void Reset(TextFile& f);  // open for input
void Close(TextFile& f);
void Write(TextFile& f, const PString& text);
void Write(TextFile& f, const char* text);
void WriteLn(TextFile& f);  // CR LF
void WriteLn(TextFile& f, const PString& text);
void WriteLn(TextFile& f, const char* text);

void Reset(RecordFile& f, uint16_t recordSize);  // open with runtimeFiles.fileMode
void Read(RecordFile& f, void* record);          // one whole record, else 100
void Close(RecordFile& f);
