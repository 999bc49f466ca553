#include <gtest/gtest.h>
#include <QCoreApplication>

// Core tests run with an application object so that the window thread, queued calls and the
// event log's thread check behave as in the program.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
