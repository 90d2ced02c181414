// Ctrl-C during a run: the first one asks the plug-in to stop (the host's
// abortProc answers true from then on, and the plug-in ends its step as
// cancelled) and stops reading and writing; a second one ends the program at
// once, as usual. Once everything begun is cleaned up, EndIfInterrupted ends
// the program by SIGINT, so that a shell loop around it stops too.
#pragma once

void InstallInterruptHandler();
bool InterruptRequested();

// After an interrupt: standard output flushed, SIGINT raised again with its
// default action, which ends the process as the shell expects. On Windows
// it returns, and the program exits with its status for a cancelled run:
// the console's Ctrl-C reaches every program of the console itself.
void EndIfInterrupted();

// Testing aid: with the environment variable FILTER_HOST_TEST_INTERRUPT_AT
// set to N (1 or more), the N-th abortProc call first raises SIGINT in the
// program itself, so that the whole Ctrl-C path can be tested without
// racing a real key press; with FILTER_HOST_TEST_INTERRUPT_GROUP set as
// well, SIGINT goes to the whole process group, as a terminal's Ctrl-C
// does (POSIX). Returns 0 when unset or invalid.
int TestInterruptAtCall();
void TestInterrupt();
