#include "app/stylesheet.h"

#include <QApplication>
#include <QFont>

QString mainWindowStyleSheet()
{
    // "Noto Sans CJK SC" stands in on Linux for the Windows and macOS families, which are absent.
    return QStringLiteral(R"(
* {
  font-family: "Segoe UI", "Microsoft YaHei UI", "PingFang SC", "Noto Sans CJK SC", sans-serif;
  font-size: 13px;
}
QMainWindow, QWidget#centralWidget { background: #F4F6F8; }
QWidget#sideBar { background: #EEF1F4; border-right: 1px solid #E0E5EA; }
QWidget#mainPane { background: #F7F9FB; }
QWidget#rightPane { background: #FFFFFF; border-left: 1px solid #E0E5EA; }

QLabel#brandLabel { color: #0B3D4A; font-size: 18px; font-weight: 700; }
QLabel#pageTitleLabel { color: #15252B; font-size: 22px; font-weight: 700; }
QLabel#quickTitle, QLabel#assistantTitle { color: #3D4F56; font-size: 12px; font-weight: 600; }
QLabel#subtitleLabel, QLabel#assistantHint, QLabel#assistantFooter, QLabel#hotkeyHintLabel,
QLabel#tip1Label, QLabel#tip2Label { color: #6B7C85; font-size: 12px; }
QLabel#statusLabel { color: #6B7C85; font-size: 11px; padding-top: 8px; }

QListWidget#navList { background: transparent; border: none; outline: none; }
QListWidget#navList::item { color: #2C3A40; padding: 11px 12px; border-radius: 8px; }
QListWidget#navList::item:selected { background: #D9EBEF; color: #0B3D4A; font-weight: 600; }
QListWidget#navList::item:hover:!selected { background: #E4EAEE; }

QFrame#searchCard { background: #FFFFFF; border: 1px solid #E2E8ED; border-radius: 12px; }
QFrame#tipCard1, QFrame#tipCard2 { background: #F3F7F8; border: 1px solid #E2E8ED; border-radius: 10px; }

QPlainTextEdit#sourceEdit, QPlainTextEdit#resultEdit, QListWidget#wordBookList {
  background: #FFFFFF; border: 1px solid #E2E8ED; border-radius: 10px; padding: 8px;
  color: #15252B; selection-background-color: #B8D4DA; selection-color: #15252B;
}
QPlainTextEdit#resultEdit { font-size: 14px; }
QListWidget#wordBookList::item:selected { background: #D9EBEF; color: #15252B; }

QComboBox { background: #FFFFFF; border: 1px solid #D5DEE4; border-radius: 8px; min-height: 28px; padding: 0 8px; }

QPushButton { background: #FFFFFF; border: 1px solid #D5DEE4; border-radius: 8px; padding: 7px 14px; color: #24343A; }
QPushButton:hover { background: #F0F5F6; }
QPushButton:pressed { background: #E4EEF0; }
QPushButton#primaryButton { background: #0B3D4A; border: 1px solid #0B3D4A; color: #FFFFFF; font-weight: bold; min-width: 88px; }
QPushButton#primaryButton:hover { background: #125566; }
QPushButton#selectionHintButton, QPushButton#dictHintButton, QPushButton#ocrButton, QPushButton#quitButton {
  background: transparent; border: none; text-align: left; color: #2C3A40;
}
QPushButton#selectionHintButton:hover, QPushButton#dictHintButton:hover, QPushButton#ocrButton:hover { background: #E4EAEE; }
QPushButton#quitButton { color: #8A6A6A; }
QPushButton#quitButton:hover { background: #F3E8E8; color: #8B3A3A; }
QPushButton#rememberButton { background: #E8F5F0; border: 1px solid #B7D9CB; color: #1F5C48; }
QPushButton#forgotButton { background: #F8EEEA; border: 1px solid #E0C7BC; color: #7A4535; }

QMenuBar { background: #FFFFFF; border-bottom: 1px solid #E0E5EA; }
QMenuBar::item:selected { background: #D9EBEF; }
QMenu { background: #FFFFFF; border: 1px solid #E0E5EA; }
QMenu::item:selected { background: #D9EBEF; color: #0B3D4A; }
QStatusBar { background: #FFFFFF; border-top: 1px solid #E0E5EA; color: #3D4F56; }
)");
}

void applyApplicationFont()
{
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Microsoft YaHei UI"), QStringLiteral("PingFang SC"),
                      QStringLiteral("Noto Sans CJK SC")});
    QApplication::setFont(font);
}
