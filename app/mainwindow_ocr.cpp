#include "app/mainwindow.h"

void Pelorin::startScreenshotCapture() {}
