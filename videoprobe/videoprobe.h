// The video probe: display adapter, mode and screen geometry.
#pragma once

void ProbeVideo();
