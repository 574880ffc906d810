// Another X client with selected text: selectionclient [--text T] [--no-primary] [--clipboard C].
// Shows a line edit holding T, all of it selected, and offers it as the PRIMARY selection
// unless --no-primary; Ctrl+C copies it to the clipboard as in any editor. With --clipboard it
// starts out holding the clipboard with C. Prints
// "ready <window id>" once shown.
#include <QApplication>
#include <QClipboard>
#include <QCommandLineParser>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"text", "text", "text"});
    parser.addOption({"no-primary", "no PRIMARY selection"});
    parser.addOption({"clipboard", "clipboard text", "text"});
    parser.process(app);

    QLineEdit edit;
    edit.setText(parser.value("text"));
    edit.setWindowTitle("selectionclient");
    edit.resize(400, 40);
    edit.move(100, 300);
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    edit.selectAll();

    QTimer::singleShot(0, [&] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (parser.isSet("no-primary"))
            clipboard->clear(QClipboard::Selection);
        else if (!edit.selectedText().isEmpty())
            clipboard->setText(edit.selectedText(), QClipboard::Selection);
        if (parser.isSet("clipboard"))
            clipboard->setText(parser.value("clipboard"), QClipboard::Clipboard);
        std::printf("ready %llu\n", static_cast<unsigned long long>(edit.winId()));
        std::fflush(stdout);
    });
    return app.exec();
}
