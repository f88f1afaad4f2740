// The main() of the widget tests: the offscreen platform unless another is set, then the
// program's own application object, title, font substitutes and failure handling (so failures
// reach the default error box as they would in the program), then the tests.
#include "app/ErrorBox.h"
#include "app/RowsifterApplication.h"
#include "ui/FailureHandler.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    rowsifter::app::RowsifterApplication application(argc, argv);
    rowsifter::app::installFontSubstitutes();
    rowsifter::app::setApplicationTitle(QStringLiteral("xxxxx"));
    rowsifter::ui::setFailureHandler(rowsifter::app::showDefaultErrorBox);
    return RUN_ALL_TESTS();
}
