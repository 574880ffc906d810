// Another X client that shows a line of text for the screen to be photographed:
// textwindow --text T --x X --y Y. Dark text on white in the CJK font, 40 px, in a window at
// (X, Y). Prints "ready <window id>" once the text is on the screen.
#include <QApplication>
#include <QCommandLineParser>
#include <QLabel>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"text", "text", "text"});
    parser.addOption({"x", "left edge", "pixels", "100"});
    parser.addOption({"y", "top edge", "pixels", "100"});
    parser.process(app);

    QLabel label(parser.value("text"));
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(40);
    label.setFont(font);
    label.setStyleSheet("background: white; color: black; padding: 30px;");
    label.setWindowFlag(Qt::FramelessWindowHint);
    label.adjustSize();
    label.move(parser.value("x").toInt(), parser.value("y").toInt());
    label.show();

    // Shown is not yet drawn: the first paint has happened once the event queue has run dry.
    QTimer::singleShot(300, [&] {
        std::printf("ready %llu\n", static_cast<unsigned long long>(label.winId()));
        std::fflush(stdout);
    });
    return app.exec();
}
