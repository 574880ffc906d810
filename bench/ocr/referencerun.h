#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// What one engine made of one image: the text of its last run and the time of every run.
struct ImageReading
{
    QString text;
    QList<double> ms;
};

// The reference's answer for a whole set of images, read from its JSON lines.
struct ReferenceReport
{
    bool ok = false;
    QString error;
    double loadMs = 0;
    double rssBeforeMb = 0;
    double rssAfterMb = 0;
    QHash<QString, ImageReading> readings; // by file path
};

struct ReferenceOptions
{
    QString node = QStringLiteral("node");
    QString script;      // run.mjs
    QString installDir;  // the folder whose node_modules holds @gutenye/ocr-node
    QString modelsDir;
    int runs = 3;
    int intraOpThreads = 1;
    int interOpThreads = 1;
};

// Runs the reference once over all files; its progress goes to our standard error.
ReferenceReport runReference(const ReferenceOptions &options, const QStringList &files);
