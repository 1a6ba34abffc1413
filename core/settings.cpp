/*
 * Reads and writes the program's settings in one INI file inside a per-user folder restricted to
 * its owner. Getters go through _text() or straight to the QSettings store; setters end in
 * _write(), which prepares the file, saves at once and turns a failed save into a FileError.
 * set_value() and value_of() put command-line names on top of the typed accessors, and only
 * set_value() checks the form of a value first. The folder and file helpers serve the key file in
 * core/secrets.cpp as well.
 */
#include "core/settings.h"

#include "core/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quellin {

namespace {
// Keys inside the INI file; nothing outside this file names them.
constexpr const char *KEY_LOGIN_USER = "login/user";
constexpr const char *KEY_LOGIN_PASSWORD_HASH = "login/password_hash";
constexpr const char *KEY_ACCESS_CODE_HASH = "diagnosis/access_code_hash";
constexpr const char *KEY_SUPPORT_CONTACT = "support/contact";
constexpr const char *KEY_ANTHROPIC_BASE_URL = "anthropic/base_url";
constexpr const char *KEY_VELMORA_API_HOST = "velmora/api_host";
constexpr const char *KEY_VELMORA_WEB_HOST = "velmora/web_host";
constexpr const char *KEY_WORKING_FOLDER = "start/working_folder";
constexpr const char *KEY_WINDOW_SIZE_GROUP = "windows/"; // followed by the window's name

// The execute bit is what lets the owner enter the folder and open files in it.
constexpr auto OWNER_DIR = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr auto OWNER_FILE = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

[[noreturn]] void fail(const QString &path, const QString &what)
{
    throw FileError(QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path), what).toStdString());
}

// Neither branch truncates, so if another process creates the file between the caller's check and
// this open, its content survives.
void create_private_file(const QString &file)
{
#ifdef Q_OS_UNIX
    // Created with 0600 from the first byte; QSaveFile keeps a target's mode on replace.
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(file, QString::fromLocal8Bit(strerror(errno)));
    ::close(fd);
#else
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        fail(file, f.errorString());
#endif
}

// An http(s) URL with a host and nothing after the path.
bool is_base_url(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
        && !url.host().isEmpty() && url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment();
}

// "host:443" and the like: a host name followed by a port number.
bool has_port(const QString &text)
{
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0 || colon + 1 == text.size() || !is_bare_host_name(text.left(colon)))
        return false;
    for (const QChar c : text.mid(colon + 1))
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}
} // namespace

bool is_bare_host_name(const QString &text)
{
    if (text.isEmpty())
        return false;
    // isLetterOrNumber() goes by Unicode, so letters outside ASCII pass. Where dots and hyphens
    // stand is not checked.
    for (const QChar c : text)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-')))
            return false;
    return true;
}

QString config_dir()
{
    // Read on each call, and an empty variable counts as unset. A relative path is resolved
    // against the current folder. The folder is not created here; prepare_private_file() does that
    // before a write.
    const QString over = qEnvironmentVariable("QUELLIN_CONFIG_DIR");
    if (!over.isEmpty())
        return QDir(over).absolutePath();
    // Same folder as AppConfigLocation for organisation and application "Quellin",
    // without depending on the names the running QCoreApplication happens to carry.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Quellin/Quellin");
}

void prepare_private_file(const QString &file)
{
    // Works from the outside in: the folder is created and closed to others before the file
    // appears in it. An existing folder or file is narrowed as well, so whatever folder
    // QUELLIN_CONFIG_DIR names becomes owner-only on the first write.
    const QString dir = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(dir))
        fail(dir, QStringLiteral("cannot create folder"));
    QFile::setPermissions(dir, OWNER_DIR);
    if (!QFileInfo::exists(file))
        create_private_file(file);
    if (!QFile::setPermissions(file, OWNER_FILE))
        fail(file, QStringLiteral("cannot restrict access"));
}

// The store is tied to the path as it is now, while _write() asks file_path() again, so
// QUELLIN_CONFIG_DIR must not change during the object's life.
Settings::Settings() : store_(std::make_unique<QSettings>(file_path(), QSettings::IniFormat))
{
    store_->setIniCodec("UTF-8");
}

// Defined here because the header only forward-declares QSettings, and unique_ptr needs the
// complete type to delete it.
Settings::~Settings() = default;

QString Settings::file_path() { return config_dir() + QStringLiteral("/quellin.ini"); }

QString Settings::_text(const char *key, const QString &fallback) const
{
    // The fallback serves only a key that is absent; a key stored with an empty value gives an
    // empty string.
    return store_->value(QLatin1String(key), fallback).toString();
}

// Saves all entries with one sync(), so values that belong together, such as a user name and its
// password hash, go out in the same write.
void Settings::_write(const QList<QPair<const char *, QString>> &entries)
{
    const QString path = file_path();
    // Must come before sync(), so that QSettings finds a file that is already owner-only.
    prepare_private_file(path);
    for (const auto &[key, value] : entries)
        store_->setValue(QLatin1String(key), value);
    // status() tells whether the save worked only after sync(); setValue() alone changes just the
    // copy in memory.
    store_->sync();
    if (store_->status() != QSettings::NoError)
        fail(path, store_->status() == QSettings::AccessError ? QStringLiteral("access denied")
                                                              : QStringLiteral("format error"));
    QFile::setPermissions(path, OWNER_FILE);
}

QSize Settings::window_size(const QString &name) const
{
    const QString text = store_->value(QLatin1String(KEY_WINDOW_SIZE_GROUP) + name).toString();
    // "1200x800" gives two parts and QSize(1200, 800). "1200" gives one part, "12ax800" fails the
    // conversion and "0x800" fails the range test; each yields an invalid QSize.
    const QStringList parts = text.split(QLatin1Char('x'));
    if (parts.size() != 2)
        return {};
    bool width_ok = false, height_ok = false;
    const QSize size(parts.at(0).toInt(&width_ok), parts.at(1).toInt(&height_ok));
    return width_ok && height_ok && size.width() > 0 && size.height() > 0 ? size : QSize();
}

void Settings::set_window_size(const QString &name, const QSize &size)
{
    // Kept in a local because the entry passed to _write() holds a bare pointer into it.
    const QByteArray key = (QLatin1String(KEY_WINDOW_SIZE_GROUP) + name).toUtf8();
    _write({{key.constData(), QStringLiteral("%1x%2").arg(size.width()).arg(size.height())}});
}

QString Settings::login_user() const { return _text(KEY_LOGIN_USER); }
QString Settings::login_password_hash() const { return _text(KEY_LOGIN_PASSWORD_HASH); }

void Settings::set_login(const QString &user, const QString &password_hash)
{
    _write({{KEY_LOGIN_USER, user}, {KEY_LOGIN_PASSWORD_HASH, password_hash}});
}

QString Settings::access_code_hash() const { return _text(KEY_ACCESS_CODE_HASH); }
void Settings::set_access_code_hash(const QString &hash) { _write({{KEY_ACCESS_CODE_HASH, hash}}); }

QString Settings::support_contact() const { return _text(KEY_SUPPORT_CONTACT); }
void Settings::set_support_contact(const QString &address) { _write({{KEY_SUPPORT_CONTACT, address}}); }

QString Settings::anthropic_base_url() const
{
    const QString url = _text(KEY_ANTHROPIC_BASE_URL);
    // Storing an empty URL therefore brings the default back.
    return url.isEmpty() ? QString::fromLatin1(DEFAULT_ANTHROPIC_BASE_URL) : url;
}
void Settings::set_anthropic_base_url(const QString &url) { _write({{KEY_ANTHROPIC_BASE_URL, url}}); }

QString Settings::velmora_api_host() const { return _text(KEY_VELMORA_API_HOST); }
void Settings::set_velmora_api_host(const QString &host) { _write({{KEY_VELMORA_API_HOST, host}}); }
QString Settings::velmora_web_host() const { return _text(KEY_VELMORA_WEB_HOST); }
void Settings::set_velmora_web_host(const QString &host) { _write({{KEY_VELMORA_WEB_HOST, host}}); }
QString Settings::working_folder() const { return _text(KEY_WORKING_FOLDER); }
void Settings::set_working_folder(const QString &folder) { _write({{KEY_WORKING_FOLDER, folder}}); }

// The login and the access code hash are left out, which keeps them out of the generic access by
// name. A name added here also needs a branch in value_of() and in set_value().
QStringList Settings::public_names()
{
    return {QLatin1String(SETTING_SUPPORT_CONTACT), QLatin1String(SETTING_ANTHROPIC_BASE_URL),
            QLatin1String(SETTING_VELMORA_API_HOST), QLatin1String(SETTING_VELMORA_WEB_HOST),
            QLatin1String(SETTING_WORKING_FOLDER)};
}

std::optional<QString> Settings::value_of(const QString &name) const
{
    // A known setting that was never set gives an empty string, or the default for the base URL;
    // nullopt is kept for unknown names.
    if (name == QLatin1String(SETTING_SUPPORT_CONTACT))
        return support_contact();
    if (name == QLatin1String(SETTING_ANTHROPIC_BASE_URL))
        return anthropic_base_url();
    if (name == QLatin1String(SETTING_VELMORA_API_HOST))
        return velmora_api_host();
    if (name == QLatin1String(SETTING_VELMORA_WEB_HOST))
        return velmora_web_host();
    if (name == QLatin1String(SETTING_WORKING_FOLDER))
        return working_folder();
    return std::nullopt;
}

QString Settings::set_value(const QString &name, const QString &raw)
{
    // Each check below lets an empty value through, so an empty value clears the setting. An error
    // text is returned before anything is stored.
    const QString value = raw.trimmed();
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
        return QStringLiteral("%1 must be a single line").arg(name);
    if (name == QLatin1String(SETTING_SUPPORT_CONTACT)) {
        set_support_contact(value);
    } else if (name == QLatin1String(SETTING_ANTHROPIC_BASE_URL)) {
        if (!value.isEmpty() && !is_base_url(value))
            return QStringLiteral("%1 must be an http or https URL").arg(name);
        set_anthropic_base_url(value);
    } else if (name == QLatin1String(SETTING_VELMORA_API_HOST) || name == QLatin1String(SETTING_VELMORA_WEB_HOST)) {
        // Tested ahead of the bare-name check, which would refuse "host:443" too, so the user gets
        // the message about ports with "host" as the suggestion.
        if (!value.isEmpty() && has_port(value))
            return QStringLiteral("%1 takes no port: uploads always use the default HTTPS port (443); give the host name "
                                  "alone, e.g. %2")
                .arg(name, value.left(value.lastIndexOf(QLatin1Char(':'))));
        if (!value.isEmpty() && !is_bare_host_name(value))
            return QStringLiteral("%1 must be a bare host name (letters, digits, '.' and '-'), without scheme, port or path")
                .arg(name);
        if (name == QLatin1String(SETTING_VELMORA_API_HOST))
            set_velmora_api_host(value);
        else
            set_velmora_web_host(value);
    } else if (name == QLatin1String(SETTING_WORKING_FOLDER)) {
        // Kept absolute: the programs start in any current folder.
        if (!value.isEmpty() && !QFileInfo(value).isDir())
            return QStringLiteral("%1 must be an existing folder").arg(name);
        // Given "../data" while in /srv/app, this stores "/srv/data". An empty value skips the
        // conversion and stays empty, which stands for "not set".
        set_working_folder(value.isEmpty() ? value : QDir::cleanPath(QFileInfo(value).absoluteFilePath()));
    } else {
        return QStringLiteral("unknown setting: %1").arg(name);
    }
    return {};
}

} // namespace quellin
