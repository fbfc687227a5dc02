// The run-time start-up that runs before a program's own first step. It
// records the command line and environment and installs the platform's
// interrupt services (video BIOS, serial services or the FOSSIL driver).
#pragma once

void RuntimeStartup(int argc, char** argv, char** envp);

// The service areas' start-up steps, called by RuntimeStartup in this order.
void DosStartup(int argc, char** argv, char** envp);  // command tail, environment
void ProcessStartup();                                // signals, exit handling
void VideoInit();                                     // emulated screen (video.h)
void VideoBiosStartup();                              // interrupt 10h, adapter
void SerialStartup();                                 // interrupt 14h, trace
