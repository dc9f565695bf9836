#pragma once

#include <QString>

namespace rs {

// Creates every window of the program once, main window first, and sets the window
// globals; destroys them in reverse order and clears the globals.
class Windows {
public:
    explicit Windows(const QString& programFile);
    ~Windows();
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;
};

} // namespace rs
