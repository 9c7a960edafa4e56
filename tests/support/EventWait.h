#pragma once

// Every test executable has this header put before its own code, so that the waits below hold
// in every test.
//
// How long a test waits for something the event loop is to do before it counts it as never done.
// Qt's try macros give up after 5 s, which a thing that does come can take beside other heavy work
// on the machine; a wait for an event only takes longer to fail when the event never comes, so it
// is made long enough that only a fault reaches it.

#include <QTest>

namespace qm::test {

inline constexpr int EventWaitMs = 60'000;

// Waits until the predicate holds, as QTest::qWaitFor does, but for EventWaitMs unless told.
template <typename Predicate> bool waitFor(Predicate predicate, int timeoutMs = EventWaitMs)
{
    return QTest::qWaitFor(std::move(predicate), timeoutMs);
}

} // namespace qm::test

#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#undef QTRY_COMPARE_EQ
#undef QTRY_COMPARE_NE
#undef QTRY_COMPARE_LT
#undef QTRY_COMPARE_LE
#undef QTRY_COMPARE_GT
#undef QTRY_COMPARE_GE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, qm::test::EventWaitMs)
#define QTRY_VERIFY2(expr, messageExpression)                                                                \
    QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, qm::test::EventWaitMs)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, qm::test::EventWaitMs)
#define QTRY_COMPARE_EQ(left, right) QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, qm::test::EventWaitMs)
#define QTRY_COMPARE_NE(left, right) QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, qm::test::EventWaitMs)
#define QTRY_COMPARE_LT(left, right) QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, qm::test::EventWaitMs)
#define QTRY_COMPARE_LE(left, right) QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, qm::test::EventWaitMs)
#define QTRY_COMPARE_GT(left, right) QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, qm::test::EventWaitMs)
#define QTRY_COMPARE_GE(left, right) QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, qm::test::EventWaitMs)
