#include "capture/ocr/iocrengine.h"
#include "tests/support/testenv.h"

#include <QSignalSpy>

using namespace pelorin;

namespace {

// Re-emits what it receives, so a result can cross a queued connection.
class Relay : public QObject
{
    Q_OBJECT
public:
    Q_SIGNAL void passed(const pelorin::OcrResult &result);
};

} // namespace

class TestOcrResult : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerOcrMetaTypes(); }

    void resultCrossesAQueuedConnectionIntact()
    {
        Relay from, to;
        QSignalSpy spy(&to, &Relay::passed);
        connect(&from, &Relay::passed, &to, &Relay::passed, Qt::QueuedConnection);
        emit from.passed(OcrResult{true, QStringLiteral("第一行\nsecond line"), QStringLiteral("unused")});
        QVERIFY(spy.wait(5000));
        const OcrResult r = spy.at(0).at(0).value<OcrResult>();
        QCOMPARE(r.ok, true);
        QCOMPARE(r.text, QStringLiteral("第一行\nsecond line"));
        QCOMPARE(r.error, QStringLiteral("unused"));
        QCOMPARE(QMetaType::fromName("pelorin::OcrResult"), QMetaType::fromType<OcrResult>());
    }
};

PELORIN_TEST_GUILESS_MAIN(TestOcrResult)
#include "tst_ocrresult.moc"
