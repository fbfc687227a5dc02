// The DOS build's text screen start-up.
#pragma once

// Reads the mode, its columns and the rows from the video BIOS.
void DosVideoStartup();
