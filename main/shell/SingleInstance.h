#pragma once
// One running application per user: a later start hands over to the running one (which
// then shows its home window) and exits.
//
// The one instance is whoever holds an exclusive lock (flock) on "<socket>.lock"; the lock
// goes with its process, so a crash frees it. Only the holder listens on the socket, and it
// removes a socket file left behind only when no server answers there any more.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace pemblo {

class LocalChannel;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        primary,            // this is the one instance (and listens, when it could)
        handedOver,         // the running instance took the request to reopen
        ownerNotAnswering,  // another instance holds the lock but did not answer in time
        unavailable,        // no private runtime folder or no lock file: runs on its own
    };

    // `name`: the socket's path; the default lies in the user's runtime folder.
    explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Decides the one instance. While another start holds the lock, keeps asking it to
    // reopen (it may still be starting) until it answers, it goes away (then this one takes
    // over) or `timeoutMs` pass.
    Claim claim(int timeoutMs = 5000);
    // What a later start asks for; called on the main thread.
    void setReopen(std::function<void()> reopen) { reopen_ = std::move(reopen); }

    // True when another instance is running and has been told to reopen.
    bool handOver(int timeoutMs = 1000);
    // Takes the lock without waiting; true while this object holds it.
    bool lock();
    // Listens for later starts (call while holding the lock). A socket file that a live
    // server still answers on is left alone, and then this fails.
    bool listen(std::function<void()> reopen);

    // "pemblo.socket" in the runtime folder; empty when there is no private folder.
    static QString defaultName();
    // $XDG_RUNTIME_DIR when it is set and is ours; otherwise a folder of this user's own in
    // the temporary folder, mode 0700, created when missing; when that name is taken (another
    // owner, a symbolic link, not a folder), "pemblo" in the user's cache folder
    // ($XDG_CACHE_HOME or ~/.cache), made the same way. Empty when none of them is safe.
    static QString runtimeFolder();

private:
    QString name_;
    int lockFd_ = -1;
    bool lockFailed_ = false;  // the lock file could not be opened
    std::unique_ptr<LocalChannel> server_;
    std::function<void()> reopen_;
};

}  // namespace pemblo
