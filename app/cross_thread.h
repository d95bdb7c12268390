#pragma once

#include <QObject>

#include <functional>

// Runs step on context's thread, after what was posted there before. From
// another thread it is posted; with wait this thread then waits for its end,
// and its failure comes back here. The hand-over is one ThreadSanitizer sees
// when the program is built with it, though Qt is not.
void invokeThere(QObject* context, std::function<void()> step, bool wait);
