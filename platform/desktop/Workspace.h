#pragma once
// Opens files and folders with the desktop's default applications and shows files in the
// file manager. Arguments are passed as URLs, never through a shell. Main thread only.

#include <QList>
#include <QUrl>

namespace pemblo {

class Workspace {
public:
    // Opens a file or folder with its default application. False when nothing took it.
    static bool open(const QUrl& url);
    // Shows the file manager with these files selected (org.freedesktop.FileManager1
    // ShowItems on the session bus); without such a file manager, opens the folder of the
    // first file. False when neither worked.
    static bool activateFileViewerSelecting(const QList<QUrl>& urls);
};

}  // namespace pemblo
