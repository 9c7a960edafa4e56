#pragma once

#include <QByteArray>
#include <QString>

namespace bench {

// What the benchmark's data roots hold: the candidates' accounts, their group and password, and
// the test they take; for bad mode an "Admins" member and two large tests only that group may take.
inline constexpr int QuestionCount = 20;
inline constexpr auto TestId = "BENCH1";
inline constexpr auto TestName = "Benchmark test";
inline constexpr auto Group = "Candidates";
inline constexpr auto Password = "bench-pass";
// The logged-on clients that send "NOOP" beside the candidates; their accounts follow the
// candidates'.
inline constexpr int ProbeCount = 5;
inline constexpr int LargeTestBytes = 1024 * 1024;
inline constexpr auto LargeTestId = "BIGTEST";
inline constexpr auto AdminName = "BenchAdmin";
// The slow reader's test.
inline constexpr int SlowTestBytes = 12 * 1000 * 1000;
inline constexpr auto SlowTestId = "HUGETEST";

// The name of account i.
QString userName(int i);
// The text of a test file of QuestionCount questions under the name.
QByteArray testFileText(const QString& name);

} // namespace bench
