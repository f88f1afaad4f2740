/*
 * Turns a caught exception into the text of a message box. errorBoxText rethrows the pointer to
 * learn the type, then follows the nested chain inwards. The caption is shared state, empty until
 * setApplicationTitle runs.
 */
#include "ErrorBox.h"

#include "MessageBox.h"

#include <stdexcept>

namespace rowsifter::app {

namespace {

QString &title()
{
    static QString instance;
    return instance;
}

QString messageOf(const std::exception &error) { return QString::fromUtf8(error.what()); }

// The message of the innermost failure of the chain that starts at `error`.
QString innermostMessage(const std::exception &error)
{
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception &inner) {
        return innermostMessage(inner);
    } catch (...) {
        // A nested object that is not a std::exception has no message to read; the empty result
        // makes errorBoxText fall back to the outermost message, not the one just above.
        return {};
    }
    return messageOf(error);
}

} // namespace

void setApplicationTitle(const QString &text) { title() = text; }

QString applicationTitle() { return title(); }

QString withFullStop(const QString &text)
{
    // The empty check must come first: back() needs a character.
    if (!text.isEmpty() && text.back().unicode() > u'.')
        return text + u'.';
    return text;
}

QString errorBoxText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        const QString inner = innermostMessage(error);
        return withFullStop(inner.isEmpty() ? messageOf(error) : inner);
    } catch (...) {
        return withFullStop(QStringLiteral("Unknown error"));
    }
}

void showDefaultErrorBox(std::exception_ptr failure)
{
    showMessageBox({applicationTitle(), errorBoxText(failure), QMessageBox::Critical, QMessageBox::Ok});
}

} // namespace rowsifter::app
