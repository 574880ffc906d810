// Batch translation of documents chosen by the user into *.zh.txt files beside them.

#include "app/mainwindow.h"

void Pelorin::onBatchTranslate()
{
}
