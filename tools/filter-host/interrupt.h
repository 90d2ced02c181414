// Ctrl-C during a run: the first one asks the plug-in to stop (the host's
// abortProc answers true from then on, and the plug-in ends its step as
// cancelled); a second one ends the program at once, as usual.
#pragma once

void InstallInterruptHandler();
bool InterruptRequested();

// Testing aid: with the environment variable FILTER_HOST_TEST_INTERRUPT_AT
// set to N (1 or more), the N-th abortProc call first raises SIGINT in the
// program itself, so that the whole Ctrl-C path can be tested without
// racing a real key press. Returns 0 when unset or invalid.
int TestInterruptAtCall();
