/*
 * Turns an asynchronous QtKeychain job into a blocking call: a local event loop runs until the job
 * finishes or the timer ends it.
 */
#include "core/keyring/keyring_plugin.h"

#include <QEventLoop>
#include <QTimer>
#include <qt5keychain/keychain.h>

extern "C" Q_DECL_EXPORT int quellin_keyring_job(int kind, const QString *service, const QString *key, QString *text,
                                                 int timeout_ms)
{
    QKeychain::Job *job = nullptr;
    if (kind == QUELLIN_KEYRING_WRITE) {
        auto *write = new QKeychain::WritePasswordJob(*service);
        write->setTextData(*text);
        job = write;
    } else {
        job = new QKeychain::ReadPasswordJob(*service);
    }
    job->setKey(*key);
    // A job left running when the time is up deletes itself once it ends.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QEventLoop loop;
    bool done = false;
    // Remains the answer after a time-out and for errors other than a missing entry.
    int result = QUELLIN_KEYRING_UNAVAILABLE;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *j) {
        done = true;
        if (j->error() == QKeychain::NoError) {
            result = QUELLIN_KEYRING_OK;
            if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(j))
                *text = read->textData();
        } else if (j->error() == QKeychain::EntryNotFound) {
            result = QUELLIN_KEYRING_NOT_FOUND;
        }
        loop.quit();
    });
    // Timer and handler are both tied to loop, so a job ending late cannot touch locals that are
    // gone.
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    job->start();
    // quit has no effect before exec, so a job already finished must skip the loop.
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return result;
}
