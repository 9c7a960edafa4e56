/*
 * Qt Test cases for the UserAgents registry and the Groups collection. The idle cases install a
 * close callback with SetNet2Close that records when it ran and removes the agent, then call
 * IncrementIdleCount once per simulated tick. They show that agents are closed only after every
 * count has been bumped, and that the callback can still be handed an agent that is already gone.
 * The other cases cover Add, lookups by id and name, removal by id or by name, and the Groups
 * lookups.
 */
#include "model/Groups.h"
#include "model/UserAgents.h"

#include <QTest>

class tst_agents : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void idleAgentsAreClosed_data();
    void idleAgentsAreClosed();
    void closesNotedAgentsAfterThePass();
    void addNeverFails();
    void lookupsFollowTheFields();
    void remove_data();
    void remove();
    void groups();
};

// With a limit of 4, a silent agent reaches 5 on tick 5 and is closed then. A reset on tick 4
// restarts the count, so it closes on tick 9. Resetting on every tick keeps it open, which shows
// as 0.
void tst_agents::idleAgentsAreClosed_data()
{
    QTest::addColumn<QList<int>>("identifiesAfterTicks");
    QTest::addColumn<int>("closedAtTick");
    QTest::newRow("silent") << QList<int>{} << 5;
    QTest::newRow("identifies after the fourth tick") << QList<int>{4} << 9;
    QTest::newRow("identifies every tick") << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11} << 0;
}

void tst_agents::idleAgentsAreClosed()
{
    QFETCH(QList<int>, identifiesAfterTicks);
    QFETCH(int, closedAtTick);
    UserAgents agents;
    int tick = 0;
    int closedAt = 0;
    agents.SetNet2Close([&](qint16 id) {
        closedAt = tick;
        agents.Remove(id);
    });
    agents.MaxIdleAllowed = 4;
    agents.Add("PC1", 3, "ann", "1.0");
    for (tick = 1; tick <= 12 && closedAt == 0; ++tick) {
        agents.IncrementIdleCount();
        // The reset comes after this tick's increment, and Item(3) is checked first because the
        // callback may already have removed the agent.
        if (identifiesAfterTicks.contains(tick) && agents.Item(3))
            agents.Item(3)->IdleCount = 0;
    }
    QCOMPARE(closedAt, closedAtTick);
    QCOMPARE(agents.Count(), closedAtTick ? 0 : 1);
}

void tst_agents::closesNotedAgentsAfterThePass()
{
    UserAgents agents;
    QList<qint16> closed;
    QList<int> countsAtFirstClose;
    agents.SetNet2Close([&](qint16 id) {
        if (closed.isEmpty()) {
            for (const auto& agent : agents.NewEnum())
                countsAtFirstClose << agent->IdleCount;
            // Events run while a socket closes: the next noted agent may already be gone.
            agents.Remove(qint16(2));
        }
        closed << id;
        agents.Remove(id);
    });
    agents.Add("PC1", 1, "", "");
    agents.Add("PC2", 2, "", "");
    agents.Add("PC3", 3, "", "");
    agents.Item(3)->IdleCount = -5;
    agents.IncrementIdleCount();
    // All three counts were already bumped when the first close ran, so closing happens after the
    // whole increment pass.
    QCOMPARE(countsAtFirstClose, QList<int>({1, 1, -4}));
    // Agent 2 is still handed to the callback after the first callback removed it, so removing an
    // absent id has to be harmless.
    QCOMPARE(closed, QList<qint16>({1, 2}));
    QCOMPARE(agents.Count(), 1);
    QCOMPARE(agents.Item(3)->IdleCount, qint16(-4));
}

void tst_agents::addNeverFails()
{
    UserAgents agents;
    QVERIFY(agents.Add("PC1", 1, "ann", "2.1"));
    QVERIFY(agents.Add("pc1", 2, "", ""));
    QVERIFY(agents.Add("PC1", 3, "", ""));
    QCOMPARE(agents.Count(), 3);
    const auto first = agents.Item(1);
    QCOMPARE(first->CurrentUser, QString("ann"));
    QCOMPARE(first->Version, QString("2.1"));
    QVERIFY(first->AVersion.isEmpty());
    QCOMPARE(first->IdleCount, qint16(0));
}

void tst_agents::lookupsFollowTheFields()
{
    UserAgents agents;
    const auto moved = agents.Add("PC1", 1, "", "");
    moved->ComputerName = "PC2";
    // A new agent taking the old name is registered and found; the moved one keeps its index.
    const auto newcomer = agents.Add("PC1", 2, "", "");
    QCOMPARE(agents.ByComputer("PC1"), newcomer);
    QCOMPARE(agents.ByComputer("PC2"), moved);
    QCOMPARE(agents.Item(1), moved);
    // IsIDExist and Item take the agent's id, not a position, and an unknown id gives false or
    // null.
    QVERIFY(agents.IsIDExist(2));
    QVERIFY(!agents.IsIDExist(3));
    QVERIFY(!agents.Item(3));
    QVERIFY(agents.IsComputerExist("PC1"));
    QVERIFY(!agents.IsComputerExist("pc1"));
    QVERIFY(!agents.ByComputer("pc2"));
}

void tst_agents::remove_data()
{
    QTest::addColumn<bool>("byName");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QList<qint16>>("remaining");
    // The agents are PC1 (id 1), PC2 (2), "5" (3) and PC1 (5). A string argument is always a name,
    // so "5" drops id 3 and not id 5, and every agent with that exact name goes. Remaining ids are
    // listed in the order the agents were added.
    QTest::newRow("by index") << false << "5" << QList<qint16>{1, 2, 3};
    QTest::newRow("numeric computer name") << true << "5" << QList<qint16>{1, 2, 5};
    QTest::newRow("every exact name") << true << "PC1" << QList<qint16>{2, 3};
    QTest::newRow("name case counts") << true << "pc2" << QList<qint16>{1, 2, 3, 5};
    QTest::newRow("unknown index") << false << "9" << QList<qint16>{1, 2, 3, 5};
}

void tst_agents::remove()
{
    QFETCH(bool, byName);
    QFETCH(QString, argument);
    QFETCH(QList<qint16>, remaining);
    UserAgents agents;
    agents.Add("PC1", 1, "", "");
    agents.Add("PC2", 2, "", "");
    agents.Add("5", 3, "", "");
    agents.Add("PC1", 5, "", "");
    if (byName)
        agents.Remove(argument);
    else
        agents.Remove(qint16(argument.toInt()));
    QList<qint16> ids;
    for (const auto& agent : agents.NewEnum())
        ids << agent->Id;
    QCOMPARE(ids, remaining);
}

void tst_agents::groups()
{
    QCOMPARE(&Groups::Instance(), &Groups::Instance());
    Groups groups;
    const auto staff = groups.Add("Staff", "Teachers", true, "Staff");
    QVERIFY(staff);
    QVERIFY(staff->CanMonitor);
    // Lookup, the duplicate check and Remove all ignore case: STAFF finds Staff, a second staff is
    // refused with null, and staff is removed only once.
    QCOMPARE(groups.Item("STAFF"), staff);
    QVERIFY(!groups.Add("staff", "", false, "staff"));
    QVERIFY(groups.Add("Loose", "", false, ""));
    QCOMPARE(groups.Count(), 2);
    QVERIFY(!groups.Item("Missing"));
    QCOMPARE(groups.Item(2)->GroupName, QString("Loose"));
    QVERIFY(groups.Remove("staff"));
    QVERIFY(!groups.Remove("staff"));
    QCOMPARE(groups.NewEnum().size(), 1);
}

QTEST_GUILESS_MAIN(tst_agents)
#include "tst_agents.moc"
