#pragma once
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QSettings;

namespace quellin {

// Names of the non-secret settings as the command line spells them.
inline constexpr const char *SETTING_SUPPORT_CONTACT = "support-contact";
inline constexpr const char *SETTING_ANTHROPIC_BASE_URL = "anthropic-base-url";
inline constexpr const char *SETTING_VELMORA_API_HOST = "velmora-api-host";
inline constexpr const char *SETTING_VELMORA_WEB_HOST = "velmora-web-host";
inline constexpr const char *SETTING_WORKING_FOLDER = "working-folder";

inline constexpr const char *DEFAULT_ANTHROPIC_BASE_URL = "https://api.anthropic.com";

// A host name alone (letters, digits, '.' and '-'): no scheme, port, path or credentials.
// The Velmora hosts are reached over HTTPS on its default port, so a port has no place here.
bool is_bare_host_name(const QString &text);

// The per-user configuration folder: $QUELLIN_CONFIG_DIR when set, otherwise the
// platform's per-user config location for organisation and application "Quellin".
QString config_dir();

// Makes `dir` exist with owner-only access (0700) and `file` inside it exist with
// owner-only read/write (0600), so nothing written there is ever readable by others.
// Throws FileError when either cannot be created.
void prepare_private_file(const QString &file);

// The one owner of every setting key: typed accessors over an INI file in config_dir().
// Setters write through at once; a setter throws FileError when the file cannot be saved.
class Settings {
public:
    Settings();
    ~Settings();
    Settings(const Settings &) = delete;
    Settings &operator=(const Settings &) = delete;

    static QString file_path();

    QString login_user() const;
    QString login_password_hash() const; // Argon2id string, empty when never set
    void set_login(const QString &user, const QString &password_hash);

    QString access_code_hash() const; // Argon2id string, empty when never set
    void set_access_code_hash(const QString &hash);

    QString support_contact() const;
    void set_support_contact(const QString &address);
    QString anthropic_base_url() const;
    void set_anthropic_base_url(const QString &url);
    QString velmora_api_host() const;
    void set_velmora_api_host(const QString &host);
    QString velmora_web_host() const;
    void set_velmora_web_host(const QString &host);
    // The working folder used when no `wombat` folder lies above the program (an installed
    // program); empty when never set.
    QString working_folder() const;
    void set_working_folder(const QString &folder);

    // The size the user last gave a window, by the window's name ("tool-10"); an invalid
    // size when none was kept or the kept text is not a size.
    QSize window_size(const QString &name) const;
    void set_window_size(const QString &name, const QSize &size);

    // Generic access to the non-secret settings by their command-line names.
    static QStringList public_names();
    std::optional<QString> value_of(const QString &name) const; // nullopt: unknown name
    // Checks and stores; returns an error text (empty on success). Throws FileError on I/O.
    QString set_value(const QString &name, const QString &value);

private:
    QString _text(const char *key, const QString &fallback = QString()) const;
    void _write(const QList<QPair<const char *, QString>> &entries);

    std::unique_ptr<QSettings> store_;
};

} // namespace quellin
