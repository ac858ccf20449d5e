// Runs a stretch of painting into an image on one of Qt's pooled threads, while the caller waits.
//
// Qt's raster engine splits every fill of more than about a hundred spans (an anti-aliased stroke of any
// length) across the global thread pool and waits for the pieces, unless it already runs on one of the pool's
// threads. A plot's lines are dozens of such fills per paint, and on a busy machine, or one pinned to a core,
// each hand-off costs more than the fill itself. Handed to the pool once, the same fills run inline there:
// the same pixels, one hand-off per paint instead of one per fill.
#pragma once

#include <QPainter>
#include <functional>

namespace tn::detail {

// `paint` must only paint through `p` (no text, no caller code): it may run on another thread while the
// caller waits. It runs in place when `p` does not paint into an image or the caller is a pooled thread
// already. An exception it throws is rethrown to the caller.
void pooledPaint(QPainter& p, const std::function<void()>& paint);

}  // namespace tn::detail
