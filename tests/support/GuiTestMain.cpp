#include <gtest/gtest.h>
#include <QApplication>
#include <QTemporaryDir>

// Window tests: a real QApplication, on the offscreen platform unless a display is asked for.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A settings folder of this run's own: the file dialogs remember the last folder they were
    // in, and neither the user's choices nor an earlier test's may steer this run.
    QTemporaryDir configFolder;
    if (configFolder.isValid())
        qputenv("XDG_CONFIG_HOME", configFolder.path().toLocal8Bit());
    // The upgrade history of this run's own: no test writes into the user's.
    QTemporaryDir stateFolder;
    if (stateFolder.isValid())
        qputenv("XDG_STATE_HOME", stateFolder.path().toLocal8Bit());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
