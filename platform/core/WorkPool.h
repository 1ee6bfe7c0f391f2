#pragma once
// The application's own worker threads, for what it does off the main thread: decoding files
// and artwork, taking stills, setting up streams, writing workbooks, giving back large
// pictures. Qt's raster painter splits every fill of 96 spans or more over
// QThreadPool::globalInstance() and waits for the pieces, so none of the application's tasks
// runs there: a paint never waits behind one of them, and the painter's pool can stay small.

#include <QThreadPool>

namespace pemblo {

// Its threads go once they have had nothing to do for 2 s. Null only while the process ends,
// once the pool has gone (as QThreadPool::globalInstance()).
QThreadPool* workPool();

}  // namespace pemblo
