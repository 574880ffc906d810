// The clipboard on Windows, read straight from the system: Windows keeps no primary selection.

#include "capture/platform/selectionread.h"

#include <QDeadlineTimer>
#include <QThread>

#include <windows.h>

namespace pelorin::platform {

namespace {

// Another program may hold the clipboard open for a moment (the one answering our copy, say).
bool openClipboard(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!OpenClipboard(nullptr)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

class WinSelectionRead : public SelectionRead
{
public:
    QString readText(Selection which, int timeoutMs) override
    {
        if (which != Selection::Clipboard || !openClipboard(timeoutMs))
            return {};
        QString text;
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            if (const auto *chars = static_cast<const wchar_t *>(GlobalLock(data))) {
                // The block may be larger than the text; the text ends at its null.
                const SIZE_T capacity = GlobalSize(data) / sizeof(wchar_t);
                SIZE_T length = 0;
                while (length < capacity && chars[length])
                    ++length;
                text = QString::fromWCharArray(chars, qsizetype(length));
                GlobalUnlock(data);
            }
        }
        CloseClipboard();
        return text;
    }

    SelectionOwner owner(Selection which) override
    {
        if (which != Selection::Clipboard || CountClipboardFormats() == 0)
            return SelectionOwner::Nobody;
        DWORD process = 0;
        if (HWND window = GetClipboardOwner())
            GetWindowThreadProcessId(window, &process);
        return process == GetCurrentProcessId() ? SelectionOwner::Us : SelectionOwner::Other;
    }

    bool offersPrimary() const override { return false; }
};

} // namespace

std::unique_ptr<SelectionRead> createWinSelectionRead()
{
    return std::make_unique<WinSelectionRead>();
}

} // namespace pelorin::platform
