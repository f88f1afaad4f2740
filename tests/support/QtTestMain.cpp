// The main() of the widget tests: the offscreen platform unless another is set, then the
// program's own application object (so failures reach the default error box as they would in
// the program), its font substitutes, then the tests.
#include "app/RowsifterApplication.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    rowsifter::app::RowsifterApplication application(argc, argv);
    rowsifter::app::installFontSubstitutes();
    return RUN_ALL_TESTS();
}
