#pragma once

// Appending one whole line to a text file, as a log keeps them: the line and the
// target's line end go in whole or not at all. A write the file takes only in part (a
// full disk, a size limit) is taken back out of it, so that a cut line never runs into
// the next one. Windows: CreateFileA, WriteFile, SetEndOfFile ("\r\n" line ends).
// Linux: open with O_APPEND, write, ftruncate ("\n").

// Appends line and a line end to the file at path, which is made when missing. Returns
// 0, or the system's error code when the line is not in the file.
int AppendLine(const char* path, const char* line);
