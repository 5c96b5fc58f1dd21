// The program started as a scheduler starts it, in a directory of its own and
// with no display, and waited for until it ends or its time is up.
#pragma once

#include "program_path.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>
#include <string>

// This process's environment less what would give the program a display.
QProcessEnvironment WithoutDisplay();

struct ProgramStart {
    QStringList arguments{"BATCH"};
    int waitMs = 120000;
    QProcessEnvironment environment = WithoutDisplay();
    // Runs in the child just before the program starts (limits, signals).
    std::function<void()> childSetup;
    std::string program = ZandrelProgram();
};

struct ProgramRun {
    bool finished = false; // ended by itself within its time
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    int exitCode = -1; // only when finished
    std::string output;
    std::string errors;
};

// A run that does not end in time is killed.
ProgramRun RunProgram(const std::string& directory, const ProgramStart& start = {});
