// Writes the README's picture of the floating popup (docs/popup.png): the popup as the program
// shows a translation, with the program's own application font. Run it through
// scripts/screenshots, which gives it a virtual X display.

#include "app/stylesheet.h"
#include "capture/floatingresult.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPixmap>
#include <QWindow>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    applyApplicationFont();

    pelorin::FloatingResult popup;
    popup.showTranslation(
        QStringLiteral("The library keeps every book on the shelf it came from, so readers can always find it again."),
        QStringLiteral("图书馆把每本书都放回它原来的书架上，这样读者总能再次找到它。"));
    // Let the window system map it, so the grab is the popup as it appears on the screen.
    const QDeadlineTimer deadline(5000);
    while (!(popup.windowHandle() && popup.windowHandle()->isExposed()) && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!popup.windowHandle() || !popup.windowHandle()->isExposed()) {
        std::fprintf(stderr, "the popup was never shown\n");
        return 1;
    }
    // Opaque RGB, as the window is: the grab carries no alpha channel worth keeping.
    const QImage shot = popup.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (!shot.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
