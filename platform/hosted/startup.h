// The start-up steps of a hosted build, called by RuntimeStartup in this
// order; the standard descriptors and the signals are the operating
// system backend's.
#pragma once

// Descriptors 0 to 2 that are closed opened on /dev/null, before anything
// else opens one: the program's own pipes and files never stand in for the
// terminal (a closed standard input reads as a caller gone).
void StandardDescriptorsStartup();
void DosStartup(int argc, char** argv, char** envp);  // command tail, environment
// The platform's own APPLY_* settings (terminal, screen, video BIOS, serial
// ports, report channel), each refused at once when it cannot be used.
void CheckPlatformSettings();
// Signals, exit handling; SIGINT, SIGHUP, SIGTERM and SIGCONT unblocked
// once handled (a launcher holds them back until then).
void ProcessStartup();
void VideoInit();         // emulated screen (hosted_pc/video_memory.h)
void VideoBiosStartup();  // interrupt 10h, adapter
void SerialStartup();     // interrupt 14h, trace
