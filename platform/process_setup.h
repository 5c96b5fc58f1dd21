// What the process sets up before it does anything else, so that the way it
// was started (by cron, a wrapper, a pipe) cannot hurt the user's files.
#pragma once

// Output nobody reads must not end the run: SIGPIPE is ignored, so a write
// to a closed pipe fails (and the line is dropped) instead of killing the
// process. A standard stream that is not open at all gets /dev/null, so the
// next file the program opens is never written to as if it were the log.
void KeepOutputFromEndingTheRun();

// Files the program creates (ZANDREL.INI with the password, the packets
// with the user's mail) are readable by the user alone: group and others
// lose every permission bit. Directories made from now on get the same mask.
void CreateFilesPrivately();
