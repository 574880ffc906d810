// Selection capture against other X clients under the test display.
#include "capture/platform/keyinput.h"
#include "capture/platform/selectionread.h"
#include "capture/selectioncapture.h"
#include "tests/capture/x11clients.h"
#include "tests/support/testenv.h"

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

QByteArray pngBytes()
{
    return QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                               "1f15c4890000000d49444154789c6300010000050001"
                               "0d0a2db40000000049454e44ae426082");
}

// What other programs see on the clipboard: read through a connection of its own.
QString clipboardTextAsServed()
{
    return platform::createX11SelectionRead()->readText(platform::Selection::Clipboard, 1000);
}

// The X11 key input, with the user letting go of the shortcut's keys only once the capture has
// begun to wait for that, and as slowly as a loaded machine makes it.
class ReleasingKeyInput : public platform::KeyInput
{
public:
    bool waitForKeysReleased(int) override
    {
        calls << QStringLiteral("wait");
        heldAtFirst = !keys->waitForKeysReleased(0);
        QProcess::startDetached(QStringLiteral("xdotool"), {"keyup", "shift", "ctrl"});
        releasedInTheWait = keys->waitForKeysReleased(30000);
        return releasedInTheWait;
    }
    bool sendCopy() override
    {
        calls << QStringLiteral("copy");
        return keys->sendCopy();
    }

    std::unique_ptr<platform::KeyInput> keys = platform::createX11KeyInput();
    QStringList calls;
    bool heldAtFirst = false;
    bool releasedInTheWait = false;
};

} // namespace

class TestSelectionCaptureX11 : public QObject
{
    Q_OBJECT

    void setPreviousClipboard()
    {
        auto *data = new QMimeData;
        data->setText(QStringLiteral("previous clipboard"));
        data->setData(QStringLiteral("image/png"), pngBytes());
        clipboard()->setMimeData(data, QClipboard::Clipboard);
    }

private Q_SLOTS:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }
    void init()
    {
        clipboard()->clear(QClipboard::Clipboard);
        clipboard()->clear(QClipboard::Selection);
    }

    // The selection as such: nobody's clipboard is touched.
    void primarySelectionOfAnotherClient()
    {
        SelectionClient client;
        QVERIFY(client.start(QStringLiteral("  Hello world  ")));
        setPreviousClipboard();
        QSignalSpy changes(clipboard(), &QClipboard::dataChanged);
        SelectionCapture capture;
        QSignalSpy captured(&capture, &SelectionCapture::captured);
        QCOMPARE(capture.capture(), QStringLiteral("Hello world"));
        QCOMPARE(captured.size(), 1);
        QCOMPARE(captured.at(0).at(0).toString(), QStringLiteral("Hello world"));
        QCOMPARE(changes.size(), 0);
        QCOMPARE(clipboardTextAsServed(), QStringLiteral("previous clipboard"));
    }

    // No PRIMARY: the focused client copies on the synthetic Ctrl+C, and afterwards the
    // previous clipboard is served again, by us, in every format.
    void copyKeystrokeWhenThereIsNoSelection()
    {
        SelectionClient client;
        QVERIFY(client.start(QStringLiteral("copy me"), false));
        QVERIFY(client.focus());
        setPreviousClipboard();
        const QMap<QString, QByteArray> before = clipboardContents();
        SelectionCapture capture;
        QCOMPARE(capture.capture(), QStringLiteral("copy me"));
        QCOMPARE(clipboardContents(), before);
        QCOMPARE(clipboardTextAsServed(), QStringLiteral("previous clipboard"));
    }

    // The clipboard held by another program: backed up from it, served by us afterwards.
    void clipboardOfAnotherProgramIsRestored()
    {
        SelectionClient client;
        QVERIFY(client.start(QStringLiteral("copy me"), false, QStringLiteral("their clipboard")));
        QVERIFY(client.focus());
        QVERIFY(QTest::qWaitFor([] { return clipboardTextAsServed() == "their clipboard"; }, 5000));
        SelectionCapture capture;
        QCOMPARE(capture.capture(), QStringLiteral("copy me"));
        QCOMPARE(clipboardTextAsServed(), QStringLiteral("their clipboard"));
    }

    // The user still holds the shortcut's modifiers when its press arrives; sent at once, the
    // copy keystroke would reach the client as Ctrl+Shift+C, which copies nothing.
    void copyWaitsForTheShortcutKeys()
    {
        SelectionClient client;
        QVERIFY(client.start(QStringLiteral("copy me"), false));
        QVERIFY(client.focus());
        QVERIFY(xdotool({"keydown", "ctrl+shift"}));
        auto keys = std::make_unique<ReleasingKeyInput>();
        const ReleasingKeyInput &seen = *keys;
        SelectionCapture capture(platform::createX11SelectionRead(), std::move(keys));
        QCOMPARE(capture.capture(), QStringLiteral("copy me"));
        QVERIFY(seen.heldAtFirst);
        QVERIFY(seen.releasedInTheWait);
        QCOMPARE(seen.calls, (QStringList{"wait", "copy"}));
    }

    void emptyClipboardStaysEmpty()
    {
        SelectionClient client;
        QVERIFY(client.start(QStringLiteral("copy me"), false));
        QVERIFY(client.focus());
        SelectionCapture capture;
        QCOMPARE(capture.capture(), QStringLiteral("copy me"));
        QVERIFY(clipboardContents().isEmpty());
        QCOMPARE(clipboardTextAsServed(), QString());
    }

    void nothingSelectedFailsAfterThePolls()
    {
        SelectionClient client;
        QVERIFY(client.start(QString(), false));
        QVERIFY(client.focus());
        setPreviousClipboard();
        const QMap<QString, QByteArray> before = clipboardContents();
        SelectionCapture capture;
        QSignalSpy failed(&capture, &SelectionCapture::captureFailed);
        QSignalSpy captured(&capture, &SelectionCapture::captured);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(capture.capture(), QString());
        QVERIFY(clock.elapsed() >= SelectionCapture::pollCount * SelectionCapture::pollIntervalMs);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), failureText);
        QCOMPARE(captured.size(), 0);
        QCOMPARE(clipboardContents(), before);
        QCOMPARE(clipboardTextAsServed(), QStringLiteral("previous clipboard"));
    }

    // A 50 MB image and dozens of formats come back whole.
    void largeClipboardIsRestoredWhole()
    {
        SelectionClient client;
        QVERIFY(client.start(QString(), false));
        QVERIFY(client.focus());
        auto *data = new QMimeData;
        QByteArray image(50 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < image.size(); ++i)
            image[i] = char(i * 7 + (i >> 13));
        data->setData(QStringLiteral("image/bmp"), image);
        for (int i = 0; i < 40; ++i)
            data->setData(QStringLiteral("application/x-pelorin-%1").arg(i), QByteArray(i * 100, char('a' + i % 26)));
        data->setText(QStringLiteral("text beside"));
        clipboard()->setMimeData(data, QClipboard::Clipboard);
        const QMap<QString, QByteArray> before = clipboardContents();
        QCOMPARE(before.size(), 42);

        SelectionCapture capture;
        QCOMPARE(capture.capture(), QString());
        QCOMPARE(clipboardContents(), before);
        QCOMPARE(clipboardTextAsServed(), QStringLiteral("text beside"));
    }

    // The same checks against each backend of the selection read and the key input.
    void backends_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("x11") << "x11";
        QTest::newRow("unavailable") << "unavailable";
    }
    void backends()
    {
        QFETCH(QString, backend);
        const bool x11 = backend == "x11";
        std::unique_ptr<platform::SelectionRead> read =
            x11 ? platform::createX11SelectionRead() : platform::createUnavailableSelectionRead();
        std::unique_ptr<platform::KeyInput> keys =
            x11 ? platform::createX11KeyInput() : platform::createUnavailableKeyInput();
        QVERIFY(read && keys);

        QCOMPARE(read->readText(platform::Selection::Primary, 500), QString());
        QCOMPARE(read->readText(platform::Selection::Clipboard, 500), QString());
        // The X server ignores an ownership claim stamped earlier than the last change of owner
        // (the previous row's client), so the claim is made again until it has taken.
        QVERIFY(QTest::qWaitFor([&] {
            clipboard()->setText(QStringLiteral("ours"), QClipboard::Clipboard);
            return read->readText(platform::Selection::Clipboard, 500) == QStringLiteral("ours");
        }, 10000));

        SelectionClient client;
        QVERIFY(client.start(QStringLiteral("theirs")));
        QCOMPARE(read->readText(platform::Selection::Primary, 500), x11 ? QStringLiteral("theirs") : QString());

        QCOMPARE(keys->waitForKeysReleased(300), x11);
        QVERIFY(client.focus());
        QCOMPARE(keys->sendCopy(), x11);
        QTRY_COMPARE_WITH_TIMEOUT(clipboardTextAsServed(), x11 ? QStringLiteral("theirs") : QStringLiteral("ours"), 10000);
    }
};

PELORIN_TEST_MAIN(TestSelectionCaptureX11)
#include "tst_selectioncapture_x11.moc"
