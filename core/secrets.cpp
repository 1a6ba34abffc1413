/*
 * Hashes and checks the login password and the access code, and keeps the keys for outside
 * services in the platform keyring or, failing that, in an INI file. The hashes themselves live in
 * Settings, which the verify functions read afresh on each call. A read tries the environment (for
 * one key), then the keyring, then the file; a store tries the keyring, then the file. One
 * process-wide flag records that the keyring failed, after which both paths go straight to the
 * file.
 */
#include "core/secrets.h"

#include "core/atomic_file.h"
#include "core/install_layout.h"
#include "core/keyring/keyring_plugin.h"
#include "core/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QRegularExpression>
#include <QSettings>
#include <sodium.h>

#include <atomic>
#include <stdexcept>

namespace quellin {

namespace {
// Without a keyring (headless, no D-Bus) a job fails fast; a keyring that hangs must not
// hold up the program for longer than this.
constexpr int KEYRING_TIMEOUT_MS = 3000;

// Set at the first failure and not cleared again, so a keyring that hangs costs the time-out once
// per process, not once per key.
std::atomic<bool> keyring_broken{false};

void ensure_sodium()
{
    // sodium_init() returns 1 when it has already run and a negative number on failure. The static
    // keeps the result, so a failure is not retried and later calls throw again.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
}

// Test and demo runs with their own config folder get their own keyring entries.
QString keyring_service()
{
    if (qEnvironmentVariableIsEmpty("QUELLIN_CONFIG_DIR"))
        return QStringLiteral("Quellin");
    // With QUELLIN_CONFIG_DIR=/tmp/demo the service is "Quellin:/tmp/demo", so its keys cannot
    // overwrite those of a normal run.
    return QStringLiteral("Quellin:") + config_dir();
}

enum class KeyringResult { Ok, NotFound, Unavailable };

struct KeyringPlugin {
    QuellinKeyringJob job = nullptr;
    QString problem; // why it could not be loaded
};

// Loaded once, on the first key read or stored; it stays loaded.
const KeyringPlugin &keyring_plugin()
{
    static const KeyringPlugin plugin = [] {
        KeyringPlugin p;
        QLibrary library(QDir(install_layout().plugin_dir).filePath(QStringLiteral("quellin_keyring")));
        // QLibrary's destructor does not unload, so the resolved pointer stays valid after
        // `library` goes out of scope.
        if (library.load())
            p.job = reinterpret_cast<QuellinKeyringJob>(library.resolve(QUELLIN_KEYRING_ENTRY));
        if (!p.job)
            p.problem = library.errorString();
        return p;
    }();
    return plugin;
}

// Runs a keyring job to its end, or gives up after the time-out.
KeyringResult run_keyring_job(int kind, const QString &name, QString *text)
{
    // A missing QCoreApplication does not set the flag: a call made once the application exists
    // can still reach the keyring.
    if (keyring_broken.load() || !QCoreApplication::instance())
        return KeyringResult::Unavailable;
    if (!keyring_plugin().job) {
        keyring_broken.store(true);
        return KeyringResult::Unavailable;
    }
    const QString service = keyring_service();
    const int result = keyring_plugin().job(kind, &service, &name, text, KEYRING_TIMEOUT_MS);
    if (result == QUELLIN_KEYRING_OK)
        return KeyringResult::Ok;
    // A missing entry is a normal answer from a working keyring, so it leaves the flag alone.
    if (result == QUELLIN_KEYRING_NOT_FOUND)
        return KeyringResult::NotFound;
    keyring_broken.store(true); // later calls go straight to the file
    return KeyringResult::Unavailable;
}

QString file_key(const QString &name) { return QStringLiteral("keys/") + name; }

std::optional<QString> read_key_file(const QString &name)
{
    const QString path = service_key_file_path();
    if (!QFileInfo::exists(path))
        return std::nullopt;
    QSettings file(path, QSettings::IniFormat);
    // The codec has to be set before the first value is read or written, or text outside ASCII is
    // decoded wrongly.
    file.setIniCodec("UTF-8");
    const QString value = file.value(file_key(name)).toString().trimmed();
    if (file.status() != QSettings::NoError || value.isEmpty())
        return std::nullopt;
    return value;
}

void write_key_file(const QString &name, const std::optional<QString> &value)
{
    const QString path = service_key_file_path();
    // Removing a key from a file that does not exist must not create one.
    if (!value && !QFileInfo::exists(path))
        return;
    // Has to come before the QSettings write, which would otherwise create the file with default
    // permissions.
    prepare_private_file(path);
    QSettings file(path, QSettings::IniFormat);
    file.setIniCodec("UTF-8");
    if (value)
        file.setValue(file_key(name), *value);
    else
        file.remove(file_key(name));
    // Forces the write now; left to the destructor, a failure could not be reported.
    file.sync();
    if (file.status() != QSettings::NoError)
        throw FileError(QStringLiteral("cannot write %1").arg(path).toStdString());
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
} // namespace

QString hash_password(const QString &password)
{
    // The salt is new on each call, so hashing the same password twice gives different strings;
    // compare through verify_password().
    ensure_sodium();
    const QByteArray bytes = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, bytes.constData(), static_cast<unsigned long long>(bytes.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return QString::fromLatin1(out);
}

bool verify_password(const QString &typed, const QString &stored_hash)
{
    const QByteArray hash = stored_hash.toLatin1();
    // libsodium expects a terminated string within crypto_pwhash_STRBYTES, so the text must be at
    // least one byte shorter.
    if (hash.isEmpty() || hash.size() >= static_cast<int>(crypto_pwhash_STRBYTES))
        return false;
    ensure_sodium();
    const QByteArray bytes = typed.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), bytes.constData(),
                                    static_cast<unsigned long long>(bytes.size()))
        == 0;
}

bool verify_login(const QString &user, const QString &password)
{
    const Settings settings;
    // Checked before the name is compared, so a wrong user name takes as long as a wrong password.
    const bool password_ok = verify_password(password, settings.login_password_hash());
    return password_ok && user == settings.login_user();
}

bool is_valid_access_code(const QString &code)
{
    // Anchored at both ends: "1234" matches, "12345" and "1234" with a line break do not.
    static const QRegularExpression four_digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}")));
    return four_digits.match(code).hasMatch();
}

bool verify_access_code(const QString &entered)
{
    return verify_password(entered.trimmed(), Settings().access_code_hash());
}

bool is_valid_velmora_api_key(const QString &key)
{
    static const QRegularExpression token(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{64}")));
    return token.match(key).hasMatch();
}

QString service_key_file_path() { return config_dir() + QStringLiteral("/service_keys.ini"); }

std::optional<QString> read_service_key(const QString &name)
{
    if (name == QLatin1String(ANTHROPIC_API_KEY_NAME)) {
        const QString env = qEnvironmentVariable("ANTHROPIC_API_KEY").trimmed();
        if (!env.isEmpty())
            return env;
    }
    QString text;
    // A missing or blank keyring entry falls through to the file, which may hold a key stored
    // while no keyring answered.
    if (run_keyring_job(QUELLIN_KEYRING_READ, name, &text) == KeyringResult::Ok && !text.trimmed().isEmpty())
        return text.trimmed();
    return read_key_file(name);
}

ServiceKeyStore store_service_key(const QString &name, const QString &value)
{
    const QString trimmed = value.trimmed();
    // The job gets a pointer to a copy, so `trimmed` is still intact for the fallback below.
    QString text = trimmed;
    if (run_keyring_job(QUELLIN_KEYRING_WRITE, name, &text) == KeyringResult::Ok) {
        // A stale copy would come back as the current key as soon as the keyring is unreachable.
        write_key_file(name, std::nullopt); // drop an older copy from the fallback file
        return ServiceKeyStore::Keyring;
    }
    write_key_file(name, trimmed);
    return ServiceKeyStore::OwnerOnlyFile;
}

QString service_key_file_note(const QString &name)
{
    const QString problem = keyring_plugin_problem();
    const QString why = problem.isEmpty() ? QStringLiteral("no keyring is running")
                                          : QStringLiteral("the keyring plugin could not be loaded (%1)").arg(problem);
    // The three-argument arg() replaces in one pass, so a "%2" inside the plugin's error text is
    // left as it is.
    return QStringLiteral("%1, so %2 is kept in a file only you can read: %3")
        .arg(why, name, QDir::toNativeSeparators(service_key_file_path()));
}

QString keyring_plugin_problem() { return keyring_plugin().problem; }

} // namespace quellin
