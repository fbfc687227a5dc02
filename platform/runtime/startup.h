// The run-time start-up that runs before a program's own first step: each
// platform's own (it records the command line and environment and starts
// the platform's devices).
#pragma once

void RuntimeStartup(int argc, char** argv, char** envp);
