// The main of every test: a QCoreApplication for the core library's tests (they need an
// event loop, never widgets), a QApplication, offscreen unless told otherwise, for the
// rest (TUNELIX_TEST_WIDGETS).
#ifdef TUNELIX_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Tests never make sound: the player layer's silent output is paced by the clock.
    if (qEnvironmentVariableIsEmpty("TUNELIX_AUDIO_OUTPUT"))
        qputenv("TUNELIX_AUDIO_OUTPUT", "silent");
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
