#include "capture/ocr/systemocrengine.h"

#include <QThread>

#include <exception>

namespace pelorin {

namespace {

QString firstOf(const QStringList &available, const QStringList &wanted)
{
    // The list's order decides between the wanted tags, not the order they are named in.
    for (const QString &tag : available) {
        if (wanted.contains(tag))
            return tag;
    }
    return {};
}

OcrResult recognizeWith(const OcrPlatform &platform, const QString &tag, const QImage &image)
{
    std::unique_ptr<PlatformRecognizer> recognizer = platform.createRecognizer(tag);
    if (!recognizer)
        return OcrResult::failure(QStringLiteral("无法创建 OCR 引擎"));
    const PlatformRecognition recognition = recognizer->recognize(image);
    if (!recognition.ok)
        return OcrResult::failure(QStringLiteral("OCR 失败：%1").arg(recognition.error));
    const QString text = recognition.text.trimmed();
    if (text.isEmpty())
        return OcrResult::failure(QStringLiteral("未识别到文字，请框选更清晰的文字区域"));
    return OcrResult::success(text);
}

} // namespace

SystemOcrEngine::SystemOcrEngine(std::shared_ptr<OcrPlatform> platform, QObject *parent)
    : IOcrEngine(parent), m_platform(std::move(platform))
{
    registerOcrMetaTypes();
    if (m_platform)
        m_languageTag = chooseLanguage(m_platform->availableLanguages());
    m_available = !m_languageTag.isEmpty();
}

SystemOcrEngine::~SystemOcrEngine()
{
    for (QThread *thread : std::as_const(m_requests)) {
        thread->wait();
        delete thread;
    }
}

QString SystemOcrEngine::chooseLanguage(const QStringList &available)
{
    const QString chinese = firstOf(available, {QStringLiteral("zh-Hans-CN"), QStringLiteral("zh-Hans"),
                                                QStringLiteral("zh-CN")});
    if (!chinese.isEmpty())
        return chinese;
    const QString english = firstOf(available, {QStringLiteral("en-US"), QStringLiteral("en")});
    if (!english.isEmpty())
        return english;
    return available.value(0);
}

QString SystemOcrEngine::name() const
{
    return QStringLiteral("%1 (%2)").arg(systemOcrName(), m_available ? m_languageTag : QStringLiteral("unavailable"));
}

OcrResult SystemOcrEngine::recognizeSync(const QImage &image) const
{
    if (image.isNull())
        return OcrResult::failure(QStringLiteral("截图为空"));
    if (!m_available)
        return OcrResult::failure(systemOcrUnavailableMessage());
    try {
        return recognizeWith(*m_platform, m_languageTag, image);
    } catch (const std::exception &e) {
        return OcrResult::failure(QStringLiteral("OCR 失败：%1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        return OcrResult::failure(QStringLiteral("OCR 发生未知错误"));
    }
}

void SystemOcrEngine::recognize(const QImage &image)
{
    // A refusal needs no thread: the caller hears it before this call returns.
    if (!m_available) {
        emit recognizeFinished(recognizeSync(image));
        return;
    }
    const QImage copy = image.copy();
    QThread *thread = QThread::create([this, copy] {
        const OcrResult result = recognizeSync(copy);
        // Safe: the destructor waits for this thread, and a queued call to a destroyed engine is
        // dropped with it.
        QMetaObject::invokeMethod(
            this, [this, result] { emit recognizeFinished(result); }, Qt::QueuedConnection);
    });
    // A child, so that the engine's requests can be seen from outside; deleted here or in the
    // destructor, never by the parent while still running.
    thread->setParent(this);
    m_requests.insert(thread);
    connect(thread, &QThread::finished, this, [this, thread] {
        m_requests.remove(thread);
        thread->deleteLater();
    });
    thread->start();
}

} // namespace pelorin
