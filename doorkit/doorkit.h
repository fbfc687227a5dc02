// The door kit's start-up: turns the process into a door session.
#pragma once

// Records unitStartTicks and runs DoorStartup; returns only when the session
// is ready.
void DoorKitInit();
