#include "app/core/offlinepolicy.h"
#include "tests/support/testenv.h"

#include <QSignalSpy>

using pelorin::OfflinePolicy;

class TestOfflinePolicy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneInstanceOfflineByDefault()
    {
        QCOMPARE(&OfflinePolicy::instance(), &OfflinePolicy::instance());
        QVERIFY(!OfflinePolicy::instance().isAllowed());
    }

    void resetIsSilentWhenAlreadyOffline()
    {
        QSignalSpy spy(&OfflinePolicy::instance(), &OfflinePolicy::networkPolicyChanged);
        OfflinePolicy::instance().resetToOffline();
        QCOMPARE(spy.count(), 0);
    }

    void resetAnnouncesTheReturnToOffline()
    {
        OfflinePolicy &policy = OfflinePolicy::instance();
        policy.setAllowed(true);
        QSignalSpy spy(&policy, &OfflinePolicy::networkPolicyChanged);
        QTest::ignoreMessage(QtInfoMsg, "[OfflinePolicy] manual download session OFF — back to offline-by-default");
        policy.resetToOffline();
        QVERIFY(!policy.isAllowed());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), false);
    }
};

PELORIN_TEST_GUILESS_MAIN(TestOfflinePolicy)
#include "tst_offlinepolicy.moc"
