#pragma once

// The daemons these peers start are children of the test process.

#include <QProcess>

#include <sys/prctl.h>

#include <csignal>

namespace lumora::peers::childprocesses {

inline void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(5000)) process.kill();
    process.waitForFinished(5000);
}

// The child goes when this process goes, even when it is killed.
inline void dieWithParent(QProcess& process) {
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

}  // namespace lumora::peers::childprocesses
