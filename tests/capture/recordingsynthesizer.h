#pragma once

#include "capture/platform/speechsynthesizer.h"

#include <QStringList>

// A voice that only remembers what it was asked to say.
class RecordingSynthesizer : public pelorin::SpeechSynthesizer
{
public:
    explicit RecordingSynthesizer(QStringList *said)
        : said(said)
    {
    }
    bool say(const QString &text, QString *) override
    {
        *said << text;
        return true;
    }

private:
    QStringList *said;
};
