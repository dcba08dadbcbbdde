#pragma once

#include <functional>

class MainWindow;

// The whole run of the program, from the Qt application to the exit code: main() is this and
// nothing else, so that a test can run the program's own start and end in a process of its own.
// `shown` (for tests) is called once the window is up, before the event loop runs.
int runProgram(int& argc, char** argv, const std::function<void(MainWindow&)>& shown = {});
