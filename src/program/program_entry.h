#pragma once

// Program start-up: one instance only, the socket layer, then the command's options.

// The whole start-up. argc and argv are used on Linux; Windows splits its own command
// line. Returns 0, or 1 when the socket layer cannot start, 10 when the command line
// cannot be split, 183 when another instance holds the lock (a start by the service
// manager then returns 0), or the result of -U or an installation. -S ends the process
// itself when the server stops (only when it cannot listen).
int InitInstance(int argc, char** argv);

// Reads and carries out the options of words (word 0 is the program), from the first;
// messages about them go to standard error. The caller keeps words.
int CarryOutOptions(int count, char** words);

// -l: takes path as the log path and makes it the log file in use. A path longer than 255
// characters does not fit: it is refused with a message on standard error and the log
// path stays as it was. Returns whether the path was taken.
bool TakeLogPath(const char* programName, const char* path);
