#pragma once

#include <QIcon>

// The twenty pictures both trees of the trigger editor refer to by number (1 to 20).
namespace TriggerImages {

inline constexpr int Action = 1;
inline constexpr int Event = 2;
inline constexpr int Folder = 3;
inline constexpr int Page = 4;
inline constexpr int Condition = 5;
inline constexpr int Page3 = 6;
inline constexpr int Variables = 7;
inline constexpr int Timer = 8;
inline constexpr int PageOff = 9;
inline constexpr int Count = 20;

QIcon Icon(int number);
// The same picture with the sign of adding, for the toolbar buttons that add.
QIcon AddIcon(int number);

} // namespace TriggerImages
