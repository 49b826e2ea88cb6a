#pragma once

// The program: start-up, the GUI main loop and the close sequence.
// Returns the process exit code.
int run_application(int argc, char** argv);
