#pragma once

#include <QString>

// The main window's look: fonts, colours and sizes come only from this style sheet.
QString mainWindowStyleSheet();

// The application font, for the windows that carry no style sheet of their own (the popup,
// dialogs): the Windows and macOS families first, as the style sheet names them; on Linux Noto Sans
// CJK renders their Chinese.
void applyApplicationFont();
