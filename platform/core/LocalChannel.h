#pragma once
// A Unix-domain stream socket at a path, over which one process of the user asks another a
// one-line question and reads its short answer (a later start asking the running one to
// reopen). Plain sockets watched by the event loop: no networking library is loaded for it.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace pemblo {

class LocalChannel : public QObject {
    Q_OBJECT
public:
    // The answer to a line (without its newline); an empty answer closes the connection
    // without one.
    using Answer = std::function<QByteArray(const QByteArray& line)>;

    explicit LocalChannel(QObject* parent = nullptr);
    // Stops listening and removes the socket file it made.
    ~LocalChannel() override;

    // Listens at `path`, which must not exist yet (an existing file, even a stale socket,
    // fails: nothing is replaced). Each client may send one line of at most `maxLine` bytes
    // with its newline; it gets `answer`'s reply and then the connection closes. A longer
    // line closes it at once. Answers are given on this object's thread.
    bool listen(const QString& path, qsizetype maxLine, Answer answer);
    bool isListening() const { return listenFd_ >= 0; }

    // Sends `request` to whoever listens at `path` and reads until `answerSize` bytes have
    // come or the server closed the connection; nothing when no server accepts or it does
    // not answer within `timeoutMs`.
    static std::optional<QByteArray> ask(const QString& path, const QByteArray& request, qsizetype answerSize,
                                         int timeoutMs);
    // True when a server accepts a connection at `path` within `timeoutMs`.
    static bool answers(const QString& path, int timeoutMs);

private:
    struct Client;
    void accept();
    void read(int fd);
    void drop(int fd);

    int listenFd_ = -1;
    QString path_;
    qsizetype maxLine_ = 0;
    Answer answer_;
    QSocketNotifier* acceptor_ = nullptr;
    std::map<int, std::unique_ptr<Client>> clients_;
};

}  // namespace pemblo
