#pragma once
// Placing files so that a name only ever holds a whole file and nothing is replaced unless
// asked: new files made exclusively, moves that never replace, and the checks around them.
// Each call returns 0 or the system's error number (errno) of the step that failed; any thread.

#include <QByteArray>
#include <QString>

namespace pemblo {

class FilePlacement {
public:
    FilePlacement() = delete;

    // Writes `data` into a new file, synced before it is closed (a full disk may only show
    // then); fails when anything exists under the name.
    static int writeNewFile(const QString& path, const QByteArray& data);
    // Copies a file into a new file (none may exist under the name), synced like writeNewFile.
    static int copyIntoNewFile(const QString& from, const QString& to);
    // Moves a file to a name that must be free; crossesFileSystems(error) when the two names
    // lie on different file systems.
    static int moveNoReplace(const QString& from, const QString& to);
    // Moves a file to a name in one step, replacing what is there.
    static int moveReplacing(const QString& from, const QString& to);
    // Removes a name; a missing one is no failure.
    static void remove(const QString& path);

    // Whether the name exists at all (a dangling link does).
    static bool exists(const QString& path);
    // Whether the name is a regular file itself, not a link to one.
    static bool isRegularFile(const QString& path);
    // Whether two names (which must both exist) are the same file.
    static bool sameFile(const QString& a, const QString& b);
    // 0 when the folder can be listed.
    static int checkListable(const QString& folder);

    static bool alreadyExists(int error);
    static bool crossesFileSystems(int error);
};

}  // namespace pemblo
