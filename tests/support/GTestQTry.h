#pragma once

// Qt's QTRY_* macros report a failure through QTest's own log, which a Google Test run never
// reads: a condition that never came true ended the test early and silently, and the test
// passed. Every widget test gets these forms instead (forced in by the build, after <QTest>):
// they wait the same way, processing events, and fail the Google Test when the time is up.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY
#undef QTRY_COMPARE_WITH_TIMEOUT
#undef QTRY_COMPARE

#define TOLVANE_TRY_WAIT(condition, timeoutMs)                          \
    do {                                                                \
        QElapsedTimer tolvaneWaited;                                    \
        tolvaneWaited.start();                                          \
        while (!(condition) && tolvaneWaited.elapsed() < (timeoutMs)) { \
            QTest::qWait(10);                                           \
        }                                                               \
    } while (false)

#define QTRY_VERIFY_WITH_TIMEOUT(condition, timeoutMs) \
    do {                                               \
        TOLVANE_TRY_WAIT(condition, timeoutMs);        \
        ASSERT_TRUE(condition);                        \
    } while (false)
#define QTRY_VERIFY(condition) QTRY_VERIFY_WITH_TIMEOUT(condition, 10000)

#define QTRY_COMPARE_WITH_TIMEOUT(actual, expected, timeoutMs) \
    do {                                                       \
        TOLVANE_TRY_WAIT((actual) == (expected), timeoutMs);   \
        ASSERT_EQ(actual, expected);                           \
    } while (false)
#define QTRY_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, 10000)
