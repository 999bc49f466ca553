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
    // The window watches no restart after an upgrade (the printers here do not restart) unless a
    // test of the watch asks for it; the programs started by a test inherit this.
    if (!qEnvironmentVariableIsSet("KORVEX_RESTART_WAIT_S"))
        qputenv("KORVEX_RESTART_WAIT_S", "0");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
