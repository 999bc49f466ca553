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
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
