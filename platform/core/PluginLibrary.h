#pragma once
// The heavy back ends (text recognition with Tesseract, Leptonica and OpenMP; the movie writer
// with FFmpeg and x264) live in plug-in libraries of their own that are opened on first use,
// so a start maps and relocates none of the 150-odd libraries they pull in, and a process that
// never records or recognises never pays for them.
//
// A plug-in rather than a helper process: the back ends work on the caller's own images and
// buffers (a frame handed to the movie writer is shared memory the capture wrote, text lines
// come back with their boxes), so in-process calls through the same interfaces keep the code
// as it is, with no copying across processes, no protocol and no second process to watch.
// The price is paid once: the first recognition or recording opens the library (tens of
// milliseconds); it then stays open for the life of the process.
//
// A plug-in exports one C function returning its table of entry points; the table starts with
// a version number that must match the application's, so a stale plug-in is refused rather
// than called. Plug-ins are looked for in the build tree when the running program was built
// there (the application, tests, benchmarks), else in the installed plug-in folder.

#include <QString>

namespace pemblo {

class PluginLibrary {
public:
    // The folder the plug-ins of this program are taken from.
    static QString folder();
    // Opens lib<name>.so from folder() once per process and returns the address of `symbol`;
    // nullptr (and the loader's reason in `error`) when either cannot be had.
    static void* entry(const QString& name, const char* symbol, QString* error = nullptr);
};

}  // namespace pemblo
