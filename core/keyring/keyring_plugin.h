#pragma once
// The entry point of the keyring plugin (libquellin_keyring), which alone links QtKeychain
// and with it D-Bus on Linux: core/secrets.cpp loads it on the first key read or stored, so
// a program that never touches a key never loads either.
#include <QString>

// Job kinds and outcomes of quellin_keyring_job.
enum : int { QUELLIN_KEYRING_READ = 0, QUELLIN_KEYRING_WRITE = 1 };
enum : int { QUELLIN_KEYRING_OK = 0, QUELLIN_KEYRING_NOT_FOUND = 1, QUELLIN_KEYRING_UNAVAILABLE = 2 };

// Reads `key` of `service` into `text`, or writes `text` under it, on a local event loop of
// the calling thread (a QCoreApplication must exist); gives up after `timeout_ms`.
using QuellinKeyringJob = int (*)(int kind, const QString *service, const QString *key, QString *text,
                                  int timeout_ms);
inline constexpr char QUELLIN_KEYRING_ENTRY[] = "quellin_keyring_job";
