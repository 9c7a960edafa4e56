#pragma once

#include <functional>

// What the options dialog calls on the console once it has copied its boxes into the
// console's option flags: store them in the settings, then apply them at once.
struct OptionHooks {
    std::function<void()> SaveOptions;
    std::function<void()> ApplyOptions;
};
