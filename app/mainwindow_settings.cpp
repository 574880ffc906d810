// The settings dialog and what the window does with its outcome.

#include "app/mainwindow.h"

void Pelorin::onOpenSettings()
{
}
