#pragma once

#include <QString>

// The main window's look: fonts, colours and sizes come only from this style sheet.
QString mainWindowStyleSheet();
