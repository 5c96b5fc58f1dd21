/*
 * Runs a program under QProcess in a given directory and environment, waiting up to 10 s for it to
 * start and then up to start.waitMs for it to end, killing it if it does not.
 */
#include "program_run.h"

QProcessEnvironment WithoutDisplay() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    return env;
}

ProgramRun RunProgram(const std::string& directory, const ProgramStart& start) {
    QProcess process;
    process.setProcessEnvironment(start.environment);
    process.setWorkingDirectory(QString::fromStdString(directory));
    if (start.childSetup)
        process.setChildProcessModifier(start.childSetup);
    process.start(QString::fromStdString(start.program), start.arguments);
    ProgramRun run;
    // A program that never starts returns the defaults: not finished, CrashExit, exit code -1, no
    // output.
    if (!process.waitForStarted(10000))
        return run;
    run.finished = process.waitForFinished(start.waitMs);
    // A killed run keeps CrashExit and -1; its output and errors are still collected.
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    } else {
        run.exitStatus = process.exitStatus();
        run.exitCode = process.exitCode();
    }
    run.output = process.readAllStandardOutput().toStdString();
    run.errors = process.readAllStandardError().toStdString();
    return run;
}
