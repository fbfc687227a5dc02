// The application log: the eight answers of one run and the 18-line block
// they become at the end of applys.txt.
#pragma once

#include "platform/runtime/pstring.h"
#include "platform/runtime/runtime.h"

struct Application {
    PString handle;
    PString nombre;
    PString tel;
    PString board;
    PString grupos;
    PString oficio;
    PString razones;
    PString otros;
};

// The log file, open only while AppendApplication runs, and the block that
// collects there before it is written in one piece.
struct ApplicationLog {
    TextFile file;
    uint8_t block[2560] = {};
};
extern ApplicationLog applicationLog;

// Appends one block to applys.txt in the current directory, whole or not at
// all, commits it to the disk and closes the file. Ends the process with the
// run-time error stop on any I/O error.
void AppendApplication(const Application& application);
