// The application form: banner, eight questions, the log block, the end.
#pragma once

#include "form/application.h"

// The answers of this run, filled question by question.
extern Application answers;

// Runs the whole form and ends the process (exit code 0); never returns.
[[noreturn]] void RunApplicationForm();
