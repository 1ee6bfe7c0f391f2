/*
 * Holds one lazily created thread pool, whose idle threads end after two seconds.
 */
#include "platform/core/WorkPool.h"

#include <QGlobalStatic>

namespace pemblo {

namespace {

struct Pool : QThreadPool {
    Pool() { setExpiryTimeout(2000); }
};

Q_GLOBAL_STATIC(Pool, pool)

}  // namespace

QThreadPool* workPool() { return pool(); }

}  // namespace pemblo
