#pragma once

#include "capture/ocr/paddlepipeline.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <memory>

namespace pelorin {

class OnnxModel;
struct OnnxTensor;

// The PP-OCRv4 models and the character list, and the pipeline that runs them: detection, line
// boxes, direction, recognition, decoding. Loading happens once; run() may then be called from
// several threads at once.
class PaddlePipeline
{
public:
    PaddlePipeline();
    ~PaddlePipeline();
    PaddlePipeline(const PaddlePipeline &) = delete;
    PaddlePipeline &operator=(const PaddlePipeline &) = delete;

    void reset();
    // False when a file is missing or unusable; *reason (may be null) then says why when a model
    // loads but does not fit the pipeline (its outputs), and stays empty otherwise.
    bool loadDetRec(const QString &detPath, const QString &recPath, const QString &keysPath,
                    QString *reason = nullptr);
    bool loadCls(const QString &clsPath);
    bool isLoaded() const { return m_loaded; }
    bool hasClassifier() const { return m_cls != nullptr; }

    // The text of the image, lines joined by a line feed; empty with *error set on failure.
    QString run(const QImage &image, QString *error) const;

    QList<TextBox> detect(const QImage &image) const;
    // The line turned by 180 degrees when the classifier (if loaded) says it is upside down.
    QImage classifyAndRotate(const QImage &image) const;
    // The text of one line. A line the classifier calls upside down is read both ways and the more
    // confident reading wins.
    QString recognizeLine(const QImage &image) const;

    // Thread policy for the measurement of the runtime settings; true is what the engine uses.
    static void setFitThreadsToMachine(bool fit);

private:
    QString readAll(const QImage &image, QString *error) const;
    bool classifierSaysTurned(const QImage &image) const;
    OnnxTensor detectionMap(const QImage &image, QSize input) const;
    QString readLine(const QImage &line, int width, float *confidence) const;

    std::unique_ptr<OnnxModel> m_det;
    std::unique_ptr<OnnxModel> m_rec;
    std::unique_ptr<OnnxModel> m_cls;
    QList<QByteArray> m_keys;
    bool m_loaded = false;
    int m_threads = 4;
};

} // namespace pelorin
