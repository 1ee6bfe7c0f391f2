#pragma once
// One running application per user: a later start hands over to the running one (which
// then shows its home window) and exits.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

namespace pemblo {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `name` defaults to a socket in the user's runtime directory.
    explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when another instance is running and has been told to reopen.
    bool handOver(int timeoutMs = 1000);
    // Becomes the running instance; `reopen` is called on the main thread for each later
    // start. False when the name cannot be taken (the application runs on all the same).
    bool listen(std::function<void()> reopen);

    static QString defaultName();

private:
    QString name_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> reopen_;
};

}  // namespace pemblo
