#pragma once

// What the console needs of an open test's editor window: a second request to open the same
// test brings the existing window to the front.
class TestEditorWindow {
public:
    virtual ~TestEditorWindow() = default;

    virtual void BringToFront() = 0;
};
