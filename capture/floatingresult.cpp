#include "capture/floatingresult.h"

#include "capture/growingtext.h"
#include "capture/platform/waylandsession.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace pelorin {

namespace {

// Qt matches a type selector against the full class name, with "--" standing for "::"; a bare
// "FloatingResult" would never match pelorin::FloatingResult.
const char *const styleSheetText =
    "pelorin--FloatingResult {  background: #FFFFFF;  border: 1px solid #D5DEE4;  border-radius: 10px;}"
    "QLabel {  color: #0B3D4A;  font-weight: 600;}"
    "QPlainTextEdit {  background: #F7F9FB;  border: 1px solid #E2E8ED;  border-radius: 8px;  color: #15252B;}"
    "QPushButton {  background: #FFFFFF;  border: 1px solid #D5DEE4;  border-radius: 8px;  padding: 6px 12px;"
    "  color: #24343A;}"
    "QPushButton:hover {  background: #F0F5F6;}";

QPlainTextEdit *readOnlyBox()
{
    auto *box = new QPlainTextEdit;
    box->setReadOnly(true);
    return box;
}

} // namespace

FloatingResult::FloatingResult(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    // A plain QWidget subclass paints no style-sheet background or border without this.
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedWidth(440);

    titleLabel = new QLabel(QStringLiteral("青笺"));
    QFont titleFont = titleLabel->font();
    titleFont.setPointSize(11);
    titleFont.setBold(true);
    titleLabel->setFont(titleFont);

    sourceBox = readOnlyBox();
    sourceBox->setMaximumHeight(80);
    resultBox = readOnlyBox();
    resultBox->setMinimumHeight(120);

    addButton = new QPushButton(QStringLiteral("加入生词本"));
    examplesButton = new QPushButton(QStringLiteral("生成例句"));
    speakButton = new QPushButton(QStringLiteral("发音"));
    stopButton = new QPushButton(QStringLiteral("停止"));
    stopButton->setObjectName(QStringLiteral("stopButton"));
    stopButton->setVisible(false);
    copyButton = new QPushButton(QStringLiteral("复制"));
    closeButton = new QPushButton(QStringLiteral("关闭"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(addButton);
    buttons->addWidget(examplesButton);
    buttons->addWidget(speakButton);
    buttons->addStretch();
    buttons->addWidget(stopButton);
    buttons->addWidget(copyButton);
    buttons->addWidget(closeButton);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(titleLabel);
    layout->addWidget(new QLabel(QStringLiteral("原文 / 词头")));
    layout->addWidget(sourceBox);
    layout->addWidget(new QLabel(QStringLiteral("结果")));
    layout->addWidget(resultBox);
    layout->addLayout(buttons);

    setStyleSheet(QLatin1String(styleSheetText));
    setWordButtonsVisible(false);

    connect(addButton, &QPushButton::clicked, this,
            [this] { Q_EMIT addToWordBookRequested(word, resultBox->toPlainText()); });
    connect(examplesButton, &QPushButton::clicked, this,
            [this] { Q_EMIT generateExamplesRequested(word, resultBox->toPlainText()); });
    connect(speakButton, &QPushButton::clicked, this,
            [this] { Q_EMIT speakRequested(word.isEmpty() ? sourceBox->toPlainText() : word); });
    connect(copyButton, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(resultBox->toPlainText(), QClipboard::Clipboard); });
    connect(closeButton, &QPushButton::clicked, this, &QWidget::hide);
    connect(stopButton, &QPushButton::clicked, this, &FloatingResult::stopRequested);
}

void FloatingResult::showWord(const QString &headword, const QString &body, bool inWordBook)
{
    word = headword;
    setWordButtonsVisible(true);
    addButton->setText(inWordBook ? QStringLiteral("已在生词本") : QStringLiteral("加入生词本"));
    addButton->setEnabled(!inWordBook);
    titleLabel->setText(QStringLiteral("青笺 · 划词查词"));
    setContent(headword, body);
}

void FloatingResult::showMessage(const QString &title, const QString &text)
{
    word.clear();
    setWordButtonsVisible(false);
    titleLabel->setText(title);
    setContent(QString(), text);
}

void FloatingResult::showTranslation(const QString &source, const QString &translation)
{
    word.clear();
    setWordButtonsVisible(false);
    titleLabel->setText(QStringLiteral("青笺 · 划词翻译"));
    setContent(source, translation);
}

void FloatingResult::showPartial(const QString &title, const QString &source, const QString &text)
{
    word.clear();
    setWordButtonsVisible(false);
    titleLabel->setText(title);
    if (sourceBox->toPlainText() != source)
        sourceBox->setPlainText(source);
    showGrowingText(resultBox, text);
    growing = true;
    if (!isVisible())
        positionAndShow();
}

// Every show replaces the content and opens the popup at the pointer, except the one that
// completes an answer written into it: that one grows in place, so the popup does not jump.
void FloatingResult::setContent(const QString &source, const QString &result)
{
    const bool completes = growing && isVisible() && sourceBox->toPlainText() == source
                           && result.startsWith(resultBox->toPlainText());
    growing = false;
    if (completes) {
        showGrowingText(resultBox, result);
        return;
    }
    ++serial;
    sourceBox->setPlainText(source);
    resultBox->setPlainText(result);
    positionAndShow();
}

void FloatingResult::setAnswerRunning(bool running)
{
    answerRunning = running;
    stopButton->setVisible(running);
}

// Closing the popup while its answer is being written stops the answer: nobody would see it.
void FloatingResult::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (answerRunning && !remapping && !event->spontaneous())
        Q_EMIT stopRequested();
}

QString FloatingResult::resultText() const
{
    return resultBox->toPlainText();
}

void FloatingResult::setWordButtonsVisible(bool visible)
{
    addButton->setVisible(visible);
    examplesButton->setVisible(visible);
    speakButton->setVisible(visible);
}

void FloatingResult::positionAndShow()
{
    adjustSize();
    if (platform::isWaylandSession()) {
        // A Wayland client cannot place its windows, nor raise one: the compositor places the
        // popup (sway and GNOME centre it on the active screen) and gives the focus to a window
        // it maps. So a popup left behind another window is mapped anew, to come to the front
        // with the focus, which reading the selection needs.
        if (isVisible() && !isActiveWindow()) {
            remapping = true;
            hide();
            remapping = false;
        }
        show();
        raise();
        return;
    }
    const QPoint cursor = QCursor::pos();
    QPoint pos = cursor + QPoint(16, 16);
    // Keep the popup inside the screen at the right and bottom; the offset never pushes it out at
    // the left or top. Within 16 px of the right or bottom edge the offset point lies outside every
    // screen, so the pointer's own screen decides then.
    const QScreen *screen = QGuiApplication::screenAt(pos);
    if (!screen)
        screen = QGuiApplication::screenAt(cursor);
    if (screen) {
        const QRect area = screen->availableGeometry();
        if (pos.x() + width() > area.right())
            pos.setX(area.right() - width() - 8);
        if (pos.y() + height() > area.bottom())
            pos.setY(area.bottom() - height() - 8);
    }
    move(pos);
    show();
    raise();
}

} // namespace pelorin
