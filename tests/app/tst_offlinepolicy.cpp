#include "app/core/offlinepolicy.h"
#include "tests/support/testenv.h"

#include <QSignalSpy>

#include <type_traits>

using pelorin::OfflinePolicy;

class TestOfflinePolicy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneInstanceOfflineByDefault()
    {
        // Nobody can make a second policy with a state of its own.
        static_assert(!std::is_default_constructible_v<OfflinePolicy>);
        static_assert(!std::is_copy_constructible_v<OfflinePolicy>);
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
