// The start every run shares, and the batch run as a scheduler starts it,
// with no window at all: the log goes to standard output a line at a time,
// errors to standard error, and the exit status tells how the run ended.
#pragma once

#include "run_lock.h"
#include "session/session.h"

#include <QStringList>

#include <optional>
#include <string>

// The batch run the arguments ask for, letter case aside: BATCH alone (the
// whole round trip), BATCH GET or BATCH POST (that half only). Nothing for
// any other arguments: the program then runs in its window.
std::optional<BatchHalves> BatchRunOf(const QStringList& argumentsAfterProgram);

// What every start does before it opens a file: installed, the program keeps
// its files in its data directory wherever it is started from (a menu,
// cron), so that becomes the current directory; then the directory's run
// lock is taken, to be held until the program ends, since two runs would
// share TEMP and the packet being made. A problem is shown (a box, or a line
// on standard error without windows) and nothing is returned.
std::optional<RunLock> EnterStartDirectory();

// Opens startDirectory as the window does at its start (a notice on standard
// error; one that makes the settings unsafe to run on ends it there), runs
// the halves asked for, and closes as the window closes: connection ended,
// GROUPS.DAT saved when it changed.
BatchStatus RunUnattended(const std::string& startDirectory, BatchHalves halves);
