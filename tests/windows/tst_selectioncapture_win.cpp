// Selection capture on Windows under Wine: another program's text control answers the synthetic
// Ctrl+C (SendInput), and the clipboard it had before comes back in every format.
#include "capture/platform/keyinput.h"
#include "capture/platform/selectionread.h"
#include "capture/selectioncapture.h"
#include "tests/support/testenv.h"
#include "tests/windows/windowsclients.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>

using namespace pelorin;
using namespace pelorin::test;

namespace {

const QString failureText = QStringLiteral("未获取到选中文本（请先划选文字再按快捷键）");

QClipboard *clipboard()
{
    return QGuiApplication::clipboard();
}

// Every format of the clipboard with its bytes.
QMap<QString, QByteArray> clipboardContents()
{
    QMap<QString, QByteArray> contents;
    if (const QMimeData *data = clipboard()->mimeData(QClipboard::Clipboard))
        for (const QString &format : data->formats())
            contents.insert(format, data->data(format));
    return contents;
}

// What other programs see on the clipboard, read from the system.
QString clipboardTextAsServed()
{
    return platform::createWinSelectionRead()->readText(platform::Selection::Clipboard, 1000);
}

// A text control of another program with its text selected, in the foreground.
std::unique_ptr<HelperProgram> textBox(const QString &text)
{
    auto box = std::make_unique<HelperProgram>(QStringLiteral(PELORIN_TEXTBOX), QStringList{text});
    return box->firstLine == QLatin1String("ready") ? std::move(box) : nullptr;
}

} // namespace

class TestSelectionCaptureWin : public QObject
{
    Q_OBJECT

    void setPreviousClipboard()
    {
        auto *data = new QMimeData;
        data->setText(QStringLiteral("previous clipboard"));
        data->setHtml(QStringLiteral("<b>previous</b> clipboard"));
        data->setData(QStringLiteral("application/x-pelorin-test"), QByteArray("\x01\x02 binary\x00 bytes", 16));
        clipboard()->setMimeData(data, QClipboard::Clipboard);
    }

private Q_SLOTS:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("windows")); }
    void init() { clipboard()->clear(QClipboard::Clipboard); }

    void copiesTheSelectionAndRestoresEveryFormat()
    {
        const auto box = textBox(QStringLiteral("  选中的 text \t"));
        QVERIFY(box);
        setPreviousClipboard();
        const QMap<QString, QByteArray> before = clipboardContents();
        QVERIFY(before.size() >= 3);
        SelectionCapture capture;
        QSignalSpy captured(&capture, &SelectionCapture::captured);
        QCOMPARE(capture.capture(), QStringLiteral("选中的 text"));
        QCOMPARE(captured.size(), 1);
        QCOMPARE(clipboardContents(), before);
        QCOMPARE(clipboardTextAsServed(), QStringLiteral("previous clipboard"));
    }

    void emptyClipboardStaysEmpty()
    {
        const auto box = textBox(QStringLiteral("copy me"));
        QVERIFY(box);
        SelectionCapture capture;
        QCOMPARE(capture.capture(), QStringLiteral("copy me"));
        QVERIFY(clipboardContents().isEmpty());
        QCOMPARE(clipboardTextAsServed(), QString());
    }

    void nothingSelectedFailsAfterThePolls()
    {
        const auto box = textBox(QString());
        QVERIFY(box);
        setPreviousClipboard();
        const QMap<QString, QByteArray> before = clipboardContents();
        SelectionCapture capture;
        QSignalSpy failed(&capture, &SelectionCapture::captureFailed);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(capture.capture(), QString());
        QVERIFY(clock.elapsed() >= SelectionCapture::pollCount * SelectionCapture::pollIntervalMs);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), failureText);
        QCOMPARE(clipboardContents(), before);
        QCOMPARE(clipboardTextAsServed(), QStringLiteral("previous clipboard"));
    }

    // The backends on their own: Windows keeps no primary selection; the clipboard's owner is
    // told apart as the system sees it.
    void backend()
    {
        const std::unique_ptr<platform::SelectionRead> read = platform::createWinSelectionRead();
        const std::unique_ptr<platform::KeyInput> keys = platform::createWinKeyInput();
        QVERIFY(!read->offersPrimary());
        QCOMPARE(read->owner(platform::Selection::Clipboard), platform::SelectionOwner::Nobody);
        clipboard()->setText(QStringLiteral("ours"));
        QCOMPARE(read->readText(platform::Selection::Clipboard, 500), QStringLiteral("ours"));
        QCOMPARE(read->readText(platform::Selection::Primary, 500), QString());
        QCOMPARE(read->owner(platform::Selection::Clipboard), platform::SelectionOwner::Us);

        const auto box = textBox(QStringLiteral("theirs"));
        QVERIFY(box);
        QVERIFY(keys->waitForKeysReleased(1000));
        QVERIFY(keys->sendCopy());
        QVERIFY(QTest::qWaitFor([&] { return read->readText(platform::Selection::Clipboard, 500) == "theirs"; }, 5000));
        QCOMPARE(read->owner(platform::Selection::Clipboard), platform::SelectionOwner::Other);
    }
};

PELORIN_TEST_MAIN(TestSelectionCaptureWin)
#include "tst_selectioncapture_win.moc"
