#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTemporaryDir>

// Core tests run with an application object so that the window thread, queued calls and the
// event log's thread check behave as in the program.
int main(int argc, char** argv) {
    // The upgrade history of this run's own: no test writes into the user's.
    QTemporaryDir stateFolder;
    if (stateFolder.isValid())
        qputenv("XDG_STATE_HOME", stateFolder.path().toLocal8Bit());
    // The window watches no restart after an upgrade (the printers here do not restart) unless a
    // test of the watch asks for it; the programs started by a test inherit this.
    if (!qEnvironmentVariableIsSet("KORVEX_RESTART_WAIT_S"))
        qputenv("KORVEX_RESTART_WAIT_S", "0");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
