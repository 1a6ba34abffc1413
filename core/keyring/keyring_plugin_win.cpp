#include "core/keyring/keyring_plugin.h"

#include <windows.h>
#include <wincred.h>

// Windows keeps keys in the Credential Manager: one generic credential per key, named
// "<service>/<key>", readable by the signed-in user only. The calls return at once, so the
// time-out has nothing to bound.
extern "C" Q_DECL_EXPORT int quellin_keyring_job(int kind, const QString *service, const QString *key, QString *text,
                                                 int)
{
    const std::wstring target = (*service + QLatin1Char('/') + *key).toStdWString();
    if (kind == QUELLIN_KEYRING_WRITE) {
        const QByteArray blob = text->toUtf8();
        CREDENTIALW cred{};
        cred.Type = CRED_TYPE_GENERIC;
        cred.TargetName = const_cast<wchar_t *>(target.c_str());
        cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
        cred.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char *>(blob.constData()));
        cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
        return CredWriteW(&cred, 0) ? QUELLIN_KEYRING_OK : QUELLIN_KEYRING_UNAVAILABLE;
    }
    PCREDENTIALW cred = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &cred))
        return GetLastError() == ERROR_NOT_FOUND ? QUELLIN_KEYRING_NOT_FOUND : QUELLIN_KEYRING_UNAVAILABLE;
    *text = QString::fromUtf8(reinterpret_cast<const char *>(cred->CredentialBlob),
                              static_cast<int>(cred->CredentialBlobSize));
    CredFree(cred);
    return QUELLIN_KEYRING_OK;
}
