#pragma once
// Whether the tests run under a real X server with a window manager (see WmTestMain.cpp).
bool WindowManagerRunning();
