#include "capture/floatingresult.h"
#include "tests/support/testenv.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextDocument>

using pelorin::FloatingResult;

class TestFloatingResult : public QObject
{
    Q_OBJECT

    std::unique_ptr<FloatingResult> popup;

    QPushButton *button(const QString &text) const
    {
        for (auto *b : popup->findChildren<QPushButton *>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    QPushButton *addButton() const
    {
        auto *b = button("加入生词本");
        return b ? b : button("已在生词本");
    }
    QStringList visibleWordButtons() const
    {
        QStringList names;
        for (QPushButton *b : {addButton(), button("生成例句"), button("发音")})
            if (b->isVisible())
                names << b->text();
        return names;
    }
    QString title() const { return popup->findChildren<QLabel *>().first()->text(); }
    QList<QPlainTextEdit *> boxes() const { return popup->findChildren<QPlainTextEdit *>(); }

private Q_SLOTS:
    void init() { popup = std::make_unique<FloatingResult>(); }
    void cleanup() { popup.reset(); }

    void windowShape()
    {
        QCOMPARE(int(popup->windowFlags() & (Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)),
                 0x0004080B);
        QCOMPARE(popup->width(), 440);
        QCOMPARE(title(), QStringLiteral("青笺"));
        QVERIFY(!popup->testAttribute(Qt::WA_ShowWithoutActivating));
    }

    void showOperations()
    {
        popup->showWord("apple", "n. 苹果", false);
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->currentWord(), QStringLiteral("apple"));
        QCOMPARE(title(), QStringLiteral("青笺 · 划词查词"));
        QCOMPARE(visibleWordButtons(), (QStringList{"加入生词本", "生成例句", "发音"}));
        QVERIFY(addButton()->isEnabled());
        QCOMPARE(boxes().at(0)->toPlainText(), QStringLiteral("apple"));
        QCOMPARE(popup->resultText(), QStringLiteral("n. 苹果"));

        popup->showWord("apple", "n. 苹果", true);
        QCOMPARE(addButton()->text(), QStringLiteral("已在生词本"));
        QVERIFY(!addButton()->isEnabled());

        popup->showMessage("青笺 · 提示", "模型未加载");
        QVERIFY(popup->currentWord().isEmpty());
        QVERIFY(visibleWordButtons().isEmpty());
        QCOMPARE(title(), QStringLiteral("青笺 · 提示"));
        QVERIFY(boxes().at(0)->toPlainText().isEmpty());
        QCOMPARE(popup->resultText(), QStringLiteral("模型未加载"));

        popup->showWord("pear", "n. 梨", false);
        popup->showTranslation("Good morning", "早上好");
        QVERIFY(popup->currentWord().isEmpty());
        QVERIFY(visibleWordButtons().isEmpty());
        QCOMPARE(title(), QStringLiteral("青笺 · 划词翻译"));
        QCOMPARE(boxes().at(0)->toPlainText(), QStringLiteral("Good morning"));
        QCOMPARE(popup->resultText(), QStringLiteral("早上好"));
    }

    void buttonsForwardTheWord()
    {
        QSignalSpy add(popup.get(), &FloatingResult::addToWordBookRequested);
        QSignalSpy examples(popup.get(), &FloatingResult::generateExamplesRequested);
        QSignalSpy speak(popup.get(), &FloatingResult::speakRequested);
        popup->showWord("apple", "n. 苹果", false);
        addButton()->click();
        button("生成例句")->click();
        button("发音")->click();
        QCOMPARE(add.takeFirst(), (QVariantList{"apple", "n. 苹果"}));
        QCOMPARE(examples.takeFirst(), (QVariantList{"apple", "n. 苹果"}));
        QCOMPARE(speak.takeFirst().at(0).toString(), QStringLiteral("apple"));
    }

    void copyAndClose()
    {
        popup->showMessage("青笺", "剪贴板不可用");
        button("复制")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("剪贴板不可用"));
        button("关闭")->click();
        QVERIFY(!popup->isVisible());
        popup->showMessage("青笺", "again");
        QVERIFY(popup->isVisible());
    }

    // The card look comes from the widget's own style sheet: a white body inside a 1 px border.
    // Sampled mid-edge, away from the rounded corners' antialiasing.
    void cardLook()
    {
        popup->showTranslation("Good morning", "早上好");
        const QImage shot = popup->grab().toImage();
        const int w = shot.width();
        const int h = shot.height();
        const QColor border("#D5DEE4");
        QCOMPARE(shot.pixelColor(w / 2, 0), border);
        QCOMPARE(shot.pixelColor(w / 2, h - 1), border);
        QCOMPARE(shot.pixelColor(0, h / 2), border);
        QCOMPARE(shot.pixelColor(w - 1, h / 2), border);
        const QColor body(Qt::white);
        QCOMPARE(shot.pixelColor(w / 2, 4), body); // inside the layout margin
        QCOMPARE(shot.pixelColor(4, h / 2), body);
        QCOMPARE(shot.pixelColor(w - 5, h / 2), body);
        QCOMPARE(shot.pixelColor(w / 2, h - 5), body);
    }

    // An answer written piece by piece grows where the popup stands: nothing in the result box
    // is replaced, the box follows the end unless scrolled up, and the show that completes the
    // answer leaves the popup in place. A new request's show opens at the pointer again.
    void answerGrowsInPlace()
    {
        popup->showMessage("青笺 · 划词翻译", "翻译中…");
        QPlainTextEdit *result = boxes().at(1);
        int replaced = 0;
        connect(result->document(), &QTextDocument::contentsChange, this,
                [&](int, int removed, int) { replaced += removed > 0; });
        QString text;
        for (int i = 0; i < 40; ++i) {
            text += QStringLiteral("第 %1 行\n").arg(i);
            popup->showPartial("青笺 · 划词翻译", "Good morning", text);
            if (i == 0) {
                replaced = 0;   // the first piece replaces the progress text
                popup->move(popup->pos() + QPoint(37, 23));
            }
        }
        const QPoint placed = popup->pos();
        QCOMPARE(replaced, 0);
        QCOMPARE(boxes().at(0)->toPlainText(), QStringLiteral("Good morning"));
        QScrollBar *bar = result->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());

        bar->setValue(0);
        popup->showPartial("青笺 · 划词翻译", "Good morning", text + "更多\n");
        QCOMPARE(bar->value(), 0);

        popup->showTranslation("Good morning", text + "更多\n结束");
        QCOMPARE(popup->resultText(), text + "更多\n结束");
        QCOMPARE(popup->pos(), placed);
        QCOMPARE(replaced, 0);

        popup->showMessage("青笺 · 划词翻译", "翻译中…");
        QVERIFY(popup->pos() != placed);
    }

    // "停止" shows while the popup's answer runs; it and closing the popup ask to stop it.
    void stopWhileAnAnswerRuns()
    {
        QSignalSpy stops(popup.get(), &FloatingResult::stopRequested);
        popup->showMessage("青笺 · 划词翻译", "翻译中…");
        QVERIFY(!button("停止")->isVisible());
        popup->setAnswerRunning(true);
        QVERIFY(button("停止")->isVisible());
        button("停止")->click();
        QCOMPARE(stops.size(), 1);
        button("关闭")->click();
        QCOMPARE(stops.size(), 2);

        popup->setAnswerRunning(false);
        popup->showMessage("青笺", "done");
        QVERIFY(!button("停止")->isVisible());
        button("关闭")->click();
        QCOMPARE(stops.size(), 2);
    }

    void placement_data()
    {
        QTest::addColumn<QPoint>("fromTopLeft");     // pointer offset from the area's top left, or
        QTest::addColumn<QPoint>("fromBottomRight"); // from its bottom right when not null
        QTest::addColumn<bool>("moved");
        QTest::newRow("top left") << QPoint(0, 0) << QPoint() << false;
        QTest::newRow("room to spare") << QPoint(20, 30) << QPoint() << false;
        QTest::newRow("near bottom right") << QPoint() << QPoint(100, 100) << true;
        QTest::newRow("at the very edge") << QPoint() << QPoint(5, 5) << true;
    }
    void placement()
    {
        QFETCH(QPoint, fromTopLeft);
        QFETCH(QPoint, fromBottomRight);
        QFETCH(bool, moved);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QPoint cursor = fromBottomRight.isNull() ? area.topLeft() + fromTopLeft
                                                       : area.bottomRight() - fromBottomRight;
        QCursor::setPos(cursor);
        if (QCursor::pos() != cursor)
            QSKIP("this platform cannot move the pointer");
        popup->showMessage("青笺", "text");
        if (moved) {
            QCOMPARE(popup->x(), area.right() - popup->width() - 8);
            QCOMPARE(popup->y(), area.bottom() - popup->height() - 8);
        } else {
            QCOMPARE(popup->pos(), cursor + QPoint(16, 16));
        }
    }
};

PELORIN_TEST_MAIN(TestFloatingResult)
#include "tst_floatingresult.moc"
