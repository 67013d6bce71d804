// The busy cursor is a window matter; the window layer installs the two hooks. Without them
// (command line, tests) the calls do nothing, so rules that run long can still ask for it.
#pragma once

#include <functional>

void SetBusyCursorHooks(std::function<void()> show, std::function<void()> restore);
void ShowBusyCursor();
void RestoreCursor();
