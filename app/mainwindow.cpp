#include "app/mainwindow.h"

#include "app/core/appsettings.h"
#include "app/core/offlinepolicy.h"
#include "app/stylesheet.h"
#include "settings/gpuprobe.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>

Pelorin::Pelorin(QWidget *parent)
    : QMainWindow(parent)
{
    buildWidgets();
    setStyleSheet(mainWindowStyleSheet());

    pelorin::OfflinePolicy::instance();
    pelorin::AppSettings::instance().load();

    fillComboBoxes();
    const int style = pelorin::AppSettings::instance().translateStyle;
    styleCombo->setCurrentIndex(qBound(0, style, styleCombo->count() - 1));

    connectWidgets();
    buildMenu();
    applyMode();

    modelStatusLine = QStringLiteral("模型等待加载");
    dictStatusLine = QStringLiteral("词典等待加载");
    wordBookStatusLine = QStringLiteral("生词本等待加载");
    historyStatusLine = QStringLiteral("历史等待加载");
    termBaseStatusLine = QStringLiteral("术语库等待加载");
    gpuStatusLine = pelorin::detectGpuBackends().summary;
    refreshStatus();

    statusBar()->showMessage(QStringLiteral("离线模式 · 正在初始化…"));
}

Pelorin::~Pelorin() = default;

void Pelorin::connectWidgets()
{
    // navList and modeCombo follow each other; each side only moves the other when they differ,
    // so the pair settles after one round.
    connect(navList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row != modeCombo->currentIndex())
            modeCombo->setCurrentIndex(row);
    });
    connect(modeCombo, &QComboBox::currentIndexChanged, this, &Pelorin::onModeChanged);
    connect(styleCombo, &QComboBox::currentIndexChanged, this, &Pelorin::onStyleChanged);
    connect(quitButton, &QPushButton::clicked, this, &Pelorin::onQuitApp);
}

void Pelorin::refreshStatus()
{
    statusLabel->setText(QStringLiteral("%1\n%2\n%3\n%4\n%5\n%6")
                             .arg(modelStatusLine, dictStatusLine, wordBookStatusLine, historyStatusLine,
                                  termBaseStatusLine, gpuStatusLine));
}

void Pelorin::onModeChanged(int index)
{
    if (index >= 0 && index != navList->currentRow())
        navList->setCurrentRow(index);
    applyMode();
}

void Pelorin::onStyleChanged(int)
{
    pelorin::AppSettings &settings = pelorin::AppSettings::instance();
    settings.translateStyle = styleCombo->currentData().toInt();
    settings.save();
}

void Pelorin::onQuitApp()
{
    quitting = true;
    QApplication::quit();
}

void Pelorin::closeEvent(QCloseEvent *event)
{
    // Without a tray to live in, closing the window ends the program.
    event->accept();
    QApplication::quit();
}
