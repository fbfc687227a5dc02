// The POSIX start-up steps, called by RuntimeStartup in this order.
#pragma once

void DosStartup(int argc, char** argv, char** envp);  // command tail, environment
void ProcessStartup();                                // signals, exit handling
void VideoInit();                                     // emulated screen (pc/video_memory.h)
void VideoBiosStartup();                              // interrupt 10h, adapter
void SerialStartup();                                 // interrupt 14h, trace
