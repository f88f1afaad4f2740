/*
 * Checks the window program's shell: the wording of the error box, failures that escape event
 * handlers, the style and the single-instance lock. ShownBoxes puts itself in place of the
 * message-box presenter, so that boxes are recorded and can be read after the action. The widget
 * tests use the one application object that already exists. The lock tests start the real program
 * as child processes and watch its lock file from outside with flock.
 */
#include "app/ErrorBox.h"
#include "app/MessageBox.h"
#include "app/SingleInstanceGuard.h"
#include "app/StyleManager.h"

#include "ui/FailureHandler.h"
#include "ui/Unit1.h"

#include "support/Process.h"
#include "support/TempDir.h"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace rowsifter::app {
namespace {

// Records the message boxes that would be shown.
class ShownBoxes {
public:
    ShownBoxes()
    {
        setMessageBoxPresenter([this](const MessageBoxRequest &request) { boxes.push_back(request); });
    }
    // The presenter holds this object's address; it is cleared here, before boxes is destroyed, so
    // that a later message cannot write into a dead object.
    ~ShownBoxes() { setMessageBoxPresenter({}); }

    std::vector<MessageBoxRequest> boxes;
};

TEST(ErrorBox, AppendsAFullStopWhenTheLastCharacterIsAboveTheStop)
{
    // The last character is compared with the full stop by its code. Digits, letters, ':' (U+003A)
    // and '?' (U+003F) lie above '.' (U+002E) and get a stop; '!', ',', ')' and the blank lie
    // below and get none. An empty text has no last character and stays empty.
    const std::pair<QString, QString> cases[] = {
        {"no such table: t", "no such table: t."},
        {"disk I/O error 10", "disk I/O error 10."},
        {"数据库被锁定", "数据库被锁定."},
        {"Failed:", "Failed:."},
        {"Really?", "Really?."},
        {"Done.", "Done."},
        {"Stop!", "Stop!"},
        {"a,", "a,"},
        {"(x)", "(x)"},
        {"trailing ", "trailing "},
        {"", ""},
    };
    for (const auto &[message, shown] : cases)
        EXPECT_EQ(withFullStop(message), shown) << message.toStdString();
}

TEST(ErrorBox, ShowsTheInnermostMessageUnlessItIsEmpty)
{
    // The outer error is thrown while the inner one is being handled, which is what makes
    // throw_with_nested keep the inner one inside it.
    const auto wrapped = [](const char *outer, const char *inner) {
        try {
            try {
                throw std::runtime_error(inner);
            } catch (...) {
                std::throw_with_nested(std::runtime_error(outer));
            }
        } catch (...) {
            return std::current_exception();
        }
    };
    EXPECT_EQ(errorBoxText(wrapped("loading failed", "file is not a database")), "file is not a database.");
    EXPECT_EQ(errorBoxText(wrapped("loading failed", "")), "loading failed.");
    EXPECT_EQ(errorBoxText(std::make_exception_ptr(std::runtime_error("plain"))), "plain.");
}

TEST(ErrorBox, AFailureEscapingAHandlerIsShownAndTheProgramGoesOn)
{
    ShownBoxes shown;
    ui::TForm1 form;
    QObject::connect(form.Button2, &QPushButton::clicked,
                     ui::guarded([] { throw std::runtime_error("no such table: gone"); }));
    form.show();
    QTest::mouseClick(form.Button2, Qt::LeftButton);

    // The last resort: a failure that escapes an event handler unguarded.
    class Failing : public QObject {
        bool event(QEvent *) override { throw std::runtime_error("database is locked"); }
    } failing;
    QEvent event(QEvent::User);
    // sendEvent calls the handler at once, so the second box is recorded before the checks.
    QCoreApplication::sendEvent(&failing, &event);

    ASSERT_EQ(shown.boxes.size(), 2u);
    EXPECT_EQ(shown.boxes[0].caption, "xxxxx");
    EXPECT_EQ(shown.boxes[0].text, "no such table: gone.");
    EXPECT_EQ(shown.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(shown.boxes[0].button, QMessageBox::Ok);
    EXPECT_EQ(shown.boxes[1].caption, "xxxxx");
    EXPECT_EQ(shown.boxes[1].text, "database is locked.");
    EXPECT_TRUE(form.isVisible());
}

TEST(Style, CyanDuskIsFoundRegardlessOfCaseAndColoursTheButtons)
{
    auto &application = *qobject_cast<QApplication *>(QCoreApplication::instance());
    ASSERT_TRUE(TrySetStyle(application, "cyan DUSK"));
    ui::TForm1 form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QImage button = form.Button10->grab().toImage();
    EXPECT_EQ(button.pixelColor(4, button.height() / 2), QColor(180, 186, 194)) << "a button at rest";
    const QImage window = form.grab().toImage();
    EXPECT_EQ(window.pixelColor(300, 455), QColor(227, 231, 234)) << "the window's background";
    // The application outlives this test; a style sheet left on it would break the next test's
    // check that the sheet is empty.
    application.setStyleSheet({});
}

TEST(Style, AMissingStyleShowsTheErrorBoxAndKeepsTheStandardLook)
{
    ShownBoxes shown;
    auto &application = *qobject_cast<QApplication *>(QCoreApplication::instance());
    EXPECT_FALSE(TrySetStyle(application, "Cyan Dawn"));
    ASSERT_EQ(shown.boxes.size(), 1u);
    EXPECT_EQ(shown.boxes[0].caption, "Error");
    EXPECT_EQ(shown.boxes[0].text, "Style 'Cyan Dawn' not found");
    EXPECT_EQ(shown.boxes[0].button, QMessageBox::Close);
    EXPECT_TRUE(application.styleSheet().isEmpty());
}

// Whether another process holds the lock at `path`.
bool lockIsHeld(const std::string &path)
{
    // A lock file that does not exist yet counts as free, so waiting can begin before the program
    // has made it.
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    // LOCK_NB makes flock fail at once when another process holds the lock; a lock gained here
    // goes again with the close.
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
}

// Waits (generously) until the lock is in the state wanted.
bool waitForLock(const std::string &path, bool held)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < giveUp) {
        if (lockIsHeld(path) == held)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(SingleInstance, ASecondStartEndsSilentlyUntilTheFirstHasEnded)
{
    test::TempDir runtime;
    // lockPath takes its folder from the environment, so the variable must be set before the path
    // is asked for.
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string lock = SingleInstanceGuard::lockPath("xxxxx");
    EXPECT_EQ(lock, runtime.file("xxxxx.lock"));

    test::ChildProcess first({ROWSIFTER_APP_PATH});
    ASSERT_TRUE(waitForLock(lock, true));

    const test::ProcessResult second = test::runProcess({ROWSIFTER_APP_PATH});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(first.running());

    // SIGKILL cannot be caught, so no code of the program runs to release the lock.
    first.kill(SIGKILL);
    first.wait();
    ASSERT_TRUE(waitForLock(lock, false)) << "the kernel frees the lock of a killed process";

    test::ChildProcess third({ROWSIFTER_APP_PATH});
    EXPECT_TRUE(waitForLock(lock, true));
    third.kill(SIGTERM);
    EXPECT_EQ(third.wait(), -1);
}

TEST(SingleInstance, TheGuardRefusesAFolderOthersCouldWriteTo)
{
    test::TempDir runtime;
    chmod(runtime.path().c_str(), 0777);
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    // rfind with position 0 gives 0 only when the path begins with the folder; another result
    // means that another place was chosen.
    EXPECT_NE(SingleInstanceGuard::lockPath("xxxxx").rfind(runtime.path().string(), 0), 0u);
}

} // namespace
} // namespace rowsifter::app
