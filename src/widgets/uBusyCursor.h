// The application's busy cursor, as the window that owns the cursor shows it. The window hands it
// to what it shows (the data view and the commands run on it); an empty one shows nothing, which
// is what a view without a main window (a test) gets.
#pragma once

#include <functional>

struct TBusyCursor
{
    std::function<void()> Show;
    std::function<void()> Restore;

    void On() const
    {
        if (Show)
            Show();
    }
    void Off() const
    {
        if (Restore)
            Restore();
    }
};
