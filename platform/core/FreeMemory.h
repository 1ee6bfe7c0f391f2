#pragma once
// Hands memory that an application at rest in the tray no longer uses back to the system.

#include <initializer_list>
#include <string_view>

namespace pemblo {

// The font engines this thread has loaded: the faces, shaping tables and glyph caches Qt
// keeps for every font a window has drawn, which it lets go by itself only when they come to
// more than a few megabytes. The next text drawn on this thread loads what it needs again.
// For the main thread when no window shows text; before returnFreeMemory().
void releaseFontEngines();

// The heap's free pages. After a large structure has been let go (a window's pictures and
// caches), the allocator keeps the freed pages for later use.
void returnFreeMemory();

// This process's resident pages of the font files it has mapped (the CJK faces alone are
// about 10 MB once a window has drawn Chinese text). They are clean copies of the files:
// the next glyph that needs one reads it again from the page cache. For when no window is
// shown.
void releaseFontPages();

// This process's resident pages of the relocation tables of the executable and the libraries
// it has loaded: the dynamic linker reads them once, when it binds a library as it loads it,
// and not again (a library bound lazily keeps its table of calls). Clean copies of the files.
void releaseLoaderTables();

// This process's resident pages of the code and read-only data of the loaded libraries whose
// file names begin with one of `names`: for libraries only a window that has gone used, such
// as the image decoders of its artwork. Only pages of segments that are never written, so
// clean copies of the files: the next call into one reads its pages again from the page cache.
void releaseLibraryCode(std::initializer_list<std::string_view> names);

// After a window or a capture has let go of what it held: the heap's free pages, the
// loader's tables and the code of libraries that runs only as they load or for the session
// bus; with nothing on the screen that shows text, the fonts' engines (before the heap, whose
// pages they hold) and the fonts' file pages too.
void returnMemoryAtRest(bool textShows);

}  // namespace pemblo
