// bench_ocr_screens OUTDIR: draws interface text in real windows on the X display it is started on
// (Qt widgets of its own, xterm, a Tk window through wish), photographs each window from the screen
// and writes OUTDIR/<name>.png with the text it shows in OUTDIR/<name>.txt, one line per line.
// Run it under a virtual display: xvfb-run -a -s "-screen 0 1600x1000x24" bench_ocr_screens OUTDIR
// Only one window is on the screen at a time, so nothing covers the one being photographed.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// The program that draws the window: main switches on it to pick shootQt, shootXTerm or shootTk,
// and kitName turns it into the first part of the output file name.
enum class Kit { Qt, XTerm, Tk };
enum class Theme { Light, Dark };

// What one window shows. Qt windows lay the lines out as the widget kind says.
enum class Widget { Label, Dialog, List, CheckBox, LineEdit, Buttons };

// One entry of the capture list. Its lines are both what the window shows and, joined with
// newlines, the truth file that main writes beside the image.
struct Shot
{
    Kit kit;
    Theme theme;
    int pixelSize;
    QStringList lines;
    // Only shootQt reads widget. XTerm and Tk shots print the lines as plain text, so they keep
    // the default.
    Widget widget = Widget::Label;
};

// Kept as hex strings because the same values go onto xterm's command line, into the Tcl script
// and into QColor in paletteOf.
struct Colours
{
    const char *background;
    const char *text;
};

Colours coloursOf(Theme theme)
{
    // A light desktop's window colours and a dark theme's (close to Breeze Dark and Adwaita dark).
    return theme == Theme::Light ? Colours{"#efefef", "#1f1f1f"} : Colours{"#2a2e32", "#e6e6e6"};
}

// Built once on the first call and returned by reference. main indexes it, so an entry's position
// sets its number in the file name and in the window title, and inserting an entry renumbers every
// later one. A Dialog entry needs at least two lines, because its last line is split at spaces
// into button labels.
const QList<Shot> &shots()
{
    using W = Widget;
    static const QList<Shot> list = {
        {Kit::Qt, Theme::Light, 14, {"Recently opened files"}},
        {Kit::Qt, Theme::Light, 13,
         {"Are you sure you want to delete this item?", "This action cannot be undone.", "Delete Cancel"},
         W::Dialog},
        {Kit::Qt, Theme::Light, 14, {"支持 PDF、DOCX 与 TXT 文件"}},
        {Kit::Qt, Theme::Dark, 12, {"打开文件", "最近使用的文件", "导出历史记录", "偏好设置"}, W::List},
        {Kit::Qt, Theme::Light, 12, {"Open File", "Save As", "Export History", "Preferences"}, W::List},
        {Kit::Qt, Theme::Dark, 16, {"选中一段 English text 后按下热键，", "译文会显示在鼠标旁边。"}},
        {Kit::Qt, Theme::Light, 11, {"Start Pelorin when I log in"}, W::CheckBox},
        {Kit::Qt, Theme::Light, 13, {"https://example.com/docs/install.html"}, W::LineEdit},
        {Kit::Qt, Theme::Light, 15, {"历史记录保存在本机，可以导出为 JSON 文件。", "术语库会用于每一次翻译。"}},
        {Kit::Qt, Theme::Dark, 11,
         {"The word book keeps the words you save and schedules", "each one for review on the day you would forget it."}},
        {Kit::Qt, Theme::Dark, 12, {"已翻译 3 个文件，用时 12.5 秒"}},
        {Kit::Qt, Theme::Light, 13, {"2024-03-18 14:25:07  ID 804217536"}},
        {Kit::Qt, Theme::Dark, 14, {"Translate Look Up Add to Word Book"}, W::Buttons},
        {Kit::Qt, Theme::Dark, 16, {"离线词典收录了七十多万个词条"}},
        {Kit::Qt, Theme::Light, 16, {"Spaced repetition helps you remember new words."}},
        {Kit::Qt, Theme::Light, 11, {"按 Ctrl+Shift+O 识别屏幕上的文字"}},
        {Kit::Qt, Theme::Dark, 13, {"Contact: support@pelorin.org"}, W::LineEdit},
        {Kit::XTerm, Theme::Light, 12, {"make: Entering directory '/home/user/project'"}},
        {Kit::XTerm, Theme::Dark, 14, {"正在读取软件包列表 完成"}},
        {Kit::XTerm, Theme::Dark, 13,
         {"[ 12%] Building CXX object src/main.cpp.o", "[ 25%] Linking CXX executable pelorin",
          "[100%] Built target pelorin"}},
        {Kit::XTerm, Theme::Light, 15, {"错误: 无法打开文件 config.ini"}},
        {Kit::XTerm, Theme::Dark, 16, {"1024  2048  4096  8192  16384"}},
        {Kit::XTerm, Theme::Light, 11, {"Connection to localhost closed."}},
        {Kit::XTerm, Theme::Light, 14, {"From: li.ming@example.org"}},
        {Kit::XTerm, Theme::Dark, 12, {"提示: 使用 git status 查看工作区状态", "共有 7 个文件被修改"}},
        {Kit::Tk, Theme::Light, 13, {"Save changes before closing?"}},
        {Kit::Tk, Theme::Dark, 14, {"请选择要翻译的文件夹"}},
        {Kit::Tk, Theme::Light, 12, {"共找到 42 个 Markdown 文件"}},
        {Kit::Tk, Theme::Light, 15, {"The dictionary is stored on this computer", "and works without a network."}},
        {Kit::Tk, Theme::Dark, 16, {"截图识别的文字会自动翻译，", "结果显示在鼠标旁边的窗口里。"}},
        {Kit::Tk, Theme::Dark, 11, {"Version 2.4.1 (build 7731)"}},
        {Kit::Tk, Theme::Dark, 13, {"快捷键 Ctrl+Shift+T 已被占用"}},
        {Kit::Tk, Theme::Light, 16, {"Downloads are saved to your home folder."}},
    };
    return list;
}

QString kitName(Kit kit)
{
    switch (kit) {
    case Kit::Qt:
        return QStringLiteral("qt");
    case Kit::XTerm:
        return QStringLiteral("xterm");
    case Kit::Tk:
        return QStringLiteral("tk");
    }
    // Reached only for a value outside the three kits, which leaves the name part empty.
    return {};
}

QString shotName(const Shot &shot, int index)
{
    // The index is zero-based, so it is printed plus one and padded to two digits. For example,
    // the first entry (Qt, light, 14) gives "qt-01-light-14px".
    return QStringLiteral("%1-%2-%3-%4px")
        .arg(kitName(shot.kit))
        .arg(index + 1, 2, 10, QLatin1Char('0'))
        .arg(shot.theme == Theme::Light ? QStringLiteral("light") : QStringLiteral("dark"))
        .arg(shot.pixelSize);
}

// Lets the event loop run for a while: the windows draw, the X server answers.
void pause(int ms)
{
    // A nested loop that quits on the timer. While it waits, Qt keeps handling events, including
    // the paint events of a window just shown.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Two grabs in a row that agree and show more than one colour: the window has been drawn.
QImage grabWhenDrawn(WId window)
{
    // grabWindow takes a native window id, so the same code photographs Qt's own windows and the
    // xterm and wish windows that xdotool finds.
    QScreen *screen = QGuiApplication::primaryScreen();
    QImage previous;
    QElapsedTimer timer;
    timer.start();
    // Polls for at most 15 seconds. The empty image returned after that makes main report the shot
    // as not captured.
    while (timer.elapsed() < 15000) {
        pause(150);
        // Converting to RGB32 gives pixel reads and the comparison with the previous grab one
        // format, whatever the screen delivers.
        const QImage image = screen->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32);
        // A null or tiny grab does not replace previous, so the next usable grab is compared with
        // the last usable one.
        if (image.isNull() || image.width() < 8 || image.height() < 8)
            continue;
        // A window that is not drawn yet is one colour, so every pixel is compared with the
        // top-left one, stopping at the first that differs.
        const QRgb corner = image.pixel(0, 0);
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; ++y)
            for (int x = 0; x < image.width() && !drawn; ++x)
                drawn = image.pixel(x, y) != corner;
        // The image must have content and be unchanged across one 150 ms pause. On the first
        // usable grab previous is null, so at least two grabs are always taken.
        if (drawn && image == previous)
            return image;
        previous = image;
    }
    return {};
}

QPalette paletteOf(Theme theme)
{
    // Window and text colours come from coloursOf, so Qt shots share their backgrounds with xterm
    // and Tk. Base, used behind list items and line edits, and Button get shades of their own.
    const Colours c = coloursOf(theme);
    QPalette palette;
    const QColor window(QString::fromLatin1(c.background));
    const QColor text(QString::fromLatin1(c.text));
    const QColor base = theme == Theme::Light ? QColor(Qt::white) : QColor(0x1d, 0x20, 0x23);
    const QColor button = theme == Theme::Light ? QColor(0xf6, 0xf6, 0xf6) : QColor(0x31, 0x36, 0x3b);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    return palette;
}

QImage shootQt(const Shot &shot)
{
    // A stack object: the window is destroyed when shootQt returns, after the grab, so it is gone
    // before the next shot appears.
    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setPalette(paletteOf(shot.theme));
    // Without this, the window would not fill its background with the palette's Window colour.
    window.setAutoFillBackground(true);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(shot.pixelSize);
    // Child widgets inherit this font, so every label, item and button is drawn at shot.pixelSize.
    window.setFont(font);
    // The layout and every widget added to it are owned by window and deleted with it.
    auto *layout = new QVBoxLayout(&window);
    // Same margins as the Tk label's -padx 14 -pady 12.
    layout->setContentsMargins(14, 12, 14, 12);
    switch (shot.widget) {
    case Widget::Label:
        layout->addWidget(new QLabel(shot.lines.join(QLatin1Char('\n'))));
        break;
    case Widget::Dialog: {
        // Every line but the last becomes the message text.
        layout->addWidget(new QLabel(shot.lines.mid(0, shot.lines.size() - 1).join(QLatin1Char('\n'))));
        auto *row = new QHBoxLayout;
        row->addStretch();
        // For example, "Delete Cancel" gives two buttons, "Delete" and "Cancel". The stretch added
        // before them pushes them to the right.
        for (const QString &text : shot.lines.last().split(QLatin1Char(' ')))
            row->addWidget(new QPushButton(text));
        layout->addLayout(row);
        break;
    }
    case Widget::List: {
        auto *list = new QListWidget;
        list->addItems(shot.lines);
        // Width is the widest item plus 40, and height is one row's height times the row count
        // plus 12. For example, four rows of 20 px give 92 px.
        list->setFixedSize(list->sizeHintForColumn(0) + 40, list->sizeHintForRow(0) * int(shot.lines.size()) + 12);
        layout->addWidget(list);
        break;
    }
    case Widget::CheckBox: {
        auto *box = new QCheckBox(shot.lines.first());
        box->setChecked(true);
        layout->addWidget(box);
        break;
    }
    case Widget::LineEdit: {
        auto *edit = new QLineEdit(shot.lines.first());
        // The minimum width is the text's width plus 24, so the whole text fits. Cursor position 0
        // keeps the start in view, and with no focus no text cursor is drawn.
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(shot.lines.first()) + 24);
        edit->setCursorPosition(0);
        edit->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(edit);
        break;
    }
    case Widget::Buttons: {
        // Buttons of one or two words: the words of the line, grouped as written in the truth.
        auto *row = new QHBoxLayout;
        // These labels are not read from shot.lines. The truth line for this entry must equal them
        // joined with spaces, so a change to one needs the same change to the other.
        for (const QString &text : {QStringLiteral("Translate"), QStringLiteral("Look Up"),
                                    QStringLiteral("Add to Word Book")})
            row->addWidget(new QPushButton(text));
        layout->addLayout(row);
        break;
    }
    }
    // Shrinks the window to its layout's size hint, so the grab holds just the content.
    window.adjustSize();
    // The same place that xterm and wish are given in their geometry.
    window.move(40, 40);
    window.show();
    return grabWhenDrawn(window.winId());
}

// The window id of the client whose title is given, once it is on the screen.
WId waitForWindow(const QString &title)
{
    QProcess search;
    // --sync makes xdotool wait until a visible window whose name matches the title exists, and
    // then print its decimal id.
    search.start(QStringLiteral("xdotool"), {"search", "--sync", "--onlyvisible", "--name", title});
    // On a timeout the result is 0, which shootClient treats as no window.
    if (!search.waitForFinished(20000))
        return 0;
    // Only the first id printed is used. Empty or unparsable output converts to 0.
    return WId(search.readAllStandardOutput().trimmed().split('\n').value(0).toULongLong());
}

QImage shootClient(const QString &program, const QStringList &args, const QString &title)
{
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Runs the client in a UTF-8 locale whatever the caller's locale is, so the scripts and their
    // CJK text are read as UTF-8.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    client.setProcessEnvironment(env);
    client.start(program, args);
    if (!client.waitForStarted(10000))
        return {};
    const WId window = waitForWindow(title);
    const QImage image = window ? grabWhenDrawn(window) : QImage();
    // Killing the client after the grab takes its window off the screen before the next shot.
    client.kill();
    // Waiting collects the killed process before the next one starts.
    client.waitForFinished();
    return image;
}

QImage shootXTerm(const Shot &shot, const QString &title, const QDir &work)
{
    // The text and a hidden cursor, printed by the shell, which then waits to be killed.
    const QString script = work.filePath(title + QStringLiteral(".sh"));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("printf '\\033[?25l'\n");
    for (const QString &line : shot.lines) {
        QString quoted = line;
        // Inside single quotes, a quote is written as '\'' (close, escaped quote, reopen). printf
        // '%s' then prints the argument as is, so a % or backslash in the text is not interpreted.
        quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
        file.write(QStringLiteral("printf '%s\\n' '%1'\n").arg(quoted).toUtf8());
    }
    // Keeps the terminal open with its text on screen until shootClient kills it.
    file.write("exec sleep 600\n");
    file.close();
    int columns = 0;
    for (const QString &line : shot.lines) {
        int width = 0;
        // Characters from U+2E80 up take two terminal cells. For example, "错误: 无法打开文件 config.ini"
        // has 8 CJK characters (16 cells) and 13 others, which makes 29 columns.
        for (const QChar c : line)
            width += c.unicode() >= 0x2e80 ? 2 : 1;
        columns = std::max(columns, width);
    }
    const Colours c = coloursOf(shot.theme);
    const QString size = QString::number(shot.pixelSize);
    return shootClient(QStringLiteral("xterm"),
                       {"-u8", "-T", title, "-geometry",
                        QStringLiteral("%1x%2+40+40").arg(columns + 2).arg(shot.lines.size() + 1), "-fa",
                        "DejaVu Sans Mono:pixelsize=" + size, "-fd", "Noto Sans Mono CJK SC:pixelsize=" + size,
                        "-bg", c.background, "-fg", c.text, "-b", "8", "-e", "sh", script},
                       title);
}

QString tclQuoted(const QString &text)
{
    QString quoted = text;
    // The backslash is escaped first, so the backslashes added for the other characters are not
    // doubled again. For example, a[1] becomes a\[1\].
    for (const char *special : {"\\", "\"", "$", "[", "]"})
        quoted.replace(QLatin1String(special), QLatin1String("\\") + QLatin1String(special));
    // Newlines become \n inside the double-quoted Tcl word, so the label gets its line breaks and
    // the script stays one command per line.
    return QLatin1Char('"') + quoted.replace(QLatin1Char('\n'), QStringLiteral("\\n")) + QLatin1Char('"');
}

QImage shootTk(const Shot &shot, const QString &title, const QDir &work)
{
    const Colours c = coloursOf(shot.theme);
    const QString script = work.filePath(title + QStringLiteral(".tcl"));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // A negative Tk font size is in pixels.
    file.write(QStringLiteral("wm title . %1\n"
                              "wm geometry . +40+40\n"
                              ". configure -background %2\n"
                              "font create body -family {DejaVu Sans} -size -%3\n"
                              "label .text -text %4 -font body -background %2 -foreground %5 -justify left\n"
                              "pack .text -padx 14 -pady 12\n")
                   .arg(title, QString::fromLatin1(c.background))
                   .arg(shot.pixelSize)
                   .arg(tclQuoted(shot.lines.join(QLatin1Char('\n'))), QString::fromLatin1(c.text))
                   .toUtf8());
    file.close();
    // wish keeps running after the script ends, which keeps the window up until shootClient kills
    // it.
    return shootClient(QStringLiteral("wish"), {script}, title);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Fusion gives the Qt windows one look whatever the platform's default style is.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Exactly one argument, the output folder, after the program name.
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: bench_ocr_screens OUTDIR (on an X display)\n");
        return 2;
    }
    QDir out(app.arguments().at(1));
    // Holds the generated shell and Tcl scripts, and is removed with its contents when main
    // returns.
    QTemporaryDir work;
    // mkpath(".") creates OUTDIR when it does not exist yet.
    if (!out.mkpath(QStringLiteral(".")) || !work.isValid())
        return 1;
    const QDir workDir(work.path());
    int failed = 0;
    for (int i = 0; i < shots().size(); ++i) {
        const Shot &shot = shots().at(i);
        const QString name = shotName(shot, i);
        // Unique per shot. It is the name xdotool searches for, and the base name of that shot's
        // script.
        const QString title = QStringLiteral("pelorin-shot-%1").arg(i + 1);
        QImage image;
        switch (shot.kit) {
        case Kit::Qt:
            image = shootQt(shot);
            break;
        case Kit::XTerm:
            image = shootXTerm(shot, title, workDir);
            break;
        case Kit::Tk:
            image = shootTk(shot, title, workDir);
            break;
        }
        QFile truth(out.filePath(name + QStringLiteral(".txt")));
        // A shot that fails is reported and counted, and the remaining shots still run.
        if (image.isNull() || !image.save(out.filePath(name + QStringLiteral(".png"))) ||
            !truth.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "%s: not captured\n", qPrintable(name));
            ++failed;
            continue;
        }
        // The truth file gets the lines joined by newlines, plus a final newline.
        truth.write(shot.lines.join(QLatin1Char('\n')).toUtf8() + '\n');
        std::fprintf(stderr, "%s: %dx%d\n", qPrintable(name), image.width(), image.height());
    }
    // Exits with 1 when any shot failed.
    return failed == 0 ? 0 : 1;
}
