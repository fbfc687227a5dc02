// The application form: banner, eight questions, the log block, the end.
#pragma once

// Runs the whole form and ends the process (exit code 0); never returns.
[[noreturn]] void RunApplicationForm();
